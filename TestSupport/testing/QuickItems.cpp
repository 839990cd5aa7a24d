/*
 * Walks the visual tree depth first, each parent before its children, to find items by object name
 * or by displayed text. The name searches accept a null root and also find hidden items. The text
 * searches need a real root and drop a whole branch once its top item is invisible or fully
 * transparent.
 */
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
        // Ends the loops of the outer calls too, so later siblings add no second match.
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

QQuickItem* shownText(QQuickItem* root, const QString& text) {
    // An item's opacity() leaves out its parents', so the walk must stop here: a child of a
    // transparent item may still report 1.
    if (!root->isVisible() || root->opacity() <= 0) return nullptr;
    if (root->inherits("QQuickText") && root->property("text").toString() == text) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = shownText(child, text)) return found;
    }
    return nullptr;
}

QStringList visibleTexts(QQuickItem* root) {
    QStringList texts;
    if (!root->isVisible() || root->opacity() <= 0) return texts;
    if (root->inherits("QQuickText")) texts << root->property("text").toString();
    for (QQuickItem* child : root->childItems()) texts << visibleTexts(child);
    return texts;
}

}  // namespace lanternfig::testing
