#include "testing/QuickItems.h"

#include <QQuickItem>

namespace lanternfig::testing {

namespace {

void collectNamed(QQuickItem* item, const QString& name, QList<QQuickItem*>& found, bool first) {
    if (item->objectName() == name) {
        found << item;
        if (first) return;
    }
    for (QQuickItem* child : item->childItems()) {
        collectNamed(child, name, found, first);
        if (first && !found.isEmpty()) return;
    }
}

}  // namespace

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    if (root) collectNamed(root, name, found, true);
    return found.isEmpty() ? nullptr : found.first();
}

QList<QQuickItem*> findItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    if (root) collectNamed(root, name, found, false);
    return found;
}

}  // namespace lanternfig::testing
