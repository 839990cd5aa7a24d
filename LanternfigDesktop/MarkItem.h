#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lanternfig {

// The product mark: a single-colour mushroom drawn from its template
// artwork in `color`, with a soft glow, crisp at the window's pixel ratio.
// The mark fills a square of `markSize` in the middle of the item, its
// proportions kept; make the item larger than the mark by the glow on every
// side so the glow is not cut off.
class MarkItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal markSize MEMBER markSize_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor glowColor MEMBER glowColor_ NOTIFY appearanceChanged)
    Q_PROPERTY(qreal glowRadius MEMBER glowRadius_ NOTIFY appearanceChanged)

public:
    explicit MarkItem(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    // The mark alone, `color` on transparent, in a `pixels` image with the
    // artwork fitted into the centred square of side `side` pixels.
    static QImage render(QSize pixels, double side, const QColor& color);
    static constexpr char artwork[] = ":/lanternfig/style/mark.svg";

signals:
    void appearanceChanged();

private:
    qreal markSize_ = 19;
    QColor color_ = Qt::black;
    QColor glowColor_ = Qt::transparent;
    qreal glowRadius_ = 0;
};

}  // namespace lanternfig
