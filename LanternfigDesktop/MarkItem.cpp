/*
 * Draws the SVG mark as a single-colour image and puts it on the item, over an optional glow. A
 * property change emits appearanceChanged, which schedules a repaint; paint then calls render at
 * device resolution, so nothing is cached between paints.
 */
#include "MarkItem.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <cmath>

#include "Glow.h"

namespace lanternfig {

MarkItem::MarkItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &MarkItem::appearanceChanged, this, [this] { update(); });
}

QImage MarkItem::render(QSize pixels, double side, const QColor& color) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer{QString::fromLatin1(artwork)};
    // The image is already cleared here, so artwork that fails to load yields a transparent image,
    // not uninitialised pixels.
    if (!renderer.isValid() || pixels.isEmpty()) return image;
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square((pixels.width() - side) / 2, (pixels.height() - side) / 2, side, side);
    renderer.render(&painter, square);
    // Only the artwork's shape counts; the colour is the caller's.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

void MarkItem::paint(QPainter* painter) {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so the image covers the whole item: a width of 19 at ratio 1.5 is 28.5, so 29
    // pixels.
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    if (pixels.isEmpty() || markSize_ <= 0) return;
    const QImage mark = render(pixels, markSize_ * ratio, color_);
    painter->save();
    // The image is in device pixels, the painter in item units; the inverse scale maps one onto
    // the other.
    painter->scale(1.0 / ratio, 1.0 / ratio);
    if (glowRadius_ > 0 && glowColor_.alpha() > 0) painter->drawImage(0, 0, Glow::around(mark, glowColor_, glowRadius_ * ratio));
    painter->drawImage(0, 0, mark);
    painter->restore();
}

}  // namespace lanternfig
