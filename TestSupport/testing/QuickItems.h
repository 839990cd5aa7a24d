#pragma once

#include <QList>
#include <QString>

class QQuickItem;

namespace lanternfig::testing {

// The items of a view by object name, searched in the visual tree (what a
// window shows, whatever object owns the items), `root` included.
QQuickItem* findItem(QQuickItem* root, const QString& name);
QList<QQuickItem*> findItems(QQuickItem* root, const QString& name);

}  // namespace lanternfig::testing
