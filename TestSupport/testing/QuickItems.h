#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QQuickItem;

namespace lanternfig::testing {

// The items of a view by object name, searched in the visual tree (what a
// window shows, whatever object owns the items), `root` included.
QQuickItem* findItem(QQuickItem* root, const QString& name);
QList<QQuickItem*> findItems(QQuickItem* root, const QString& name);

// The texts a person sees: text items that show, with every item above them.
QQuickItem* shownText(QQuickItem* root, const QString& text);
QStringList visibleTexts(QQuickItem* root);

}  // namespace lanternfig::testing
