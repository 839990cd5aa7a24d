#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lanternfig {

// The widget's themed backdrop: a vertical gradient, a glow spreading from
// the top-leading corner and a faint second accent from the bottom-trailing
// one. Painted by the CPU so it looks the same with every scene-graph backend.
class WidgetBackgroundItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(WidgetBackground)
    Q_PROPERTY(QColor topColor MEMBER top_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bottomColor MEMBER bottom_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor glowColor MEMBER glow_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentColor MEMBER accent_ NOTIFY appearanceChanged)

public:
    explicit WidgetBackgroundItem(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

signals:
    void appearanceChanged();

private:
    QColor top_;
    QColor bottom_;
    QColor glow_;
    QColor accent_;
};

}  // namespace lanternfig
