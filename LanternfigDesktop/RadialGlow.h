#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lanternfig {

// A round glow filling the item: `color` at the centre, fading to nothing at
// `fadeAt` of the radius (half the item's width). Drawn by the CPU, so it
// needs no shader and looks the same on every scene-graph backend.
class RadialGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY appearanceChanged)
    Q_PROPERTY(qreal fadeAt MEMBER fadeAt_ NOTIFY appearanceChanged)

public:
    explicit RadialGlow(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

signals:
    void appearanceChanged();

private:
    QColor color_ = Qt::transparent;
    qreal fadeAt_ = 0.5;
};

}  // namespace lanternfig
