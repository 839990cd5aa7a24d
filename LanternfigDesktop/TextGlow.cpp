#include "TextGlow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>
#include <cmath>

#include "Glow.h"

namespace lanternfig {

TextGlow::TextGlow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    for (auto changed : {&TextGlow::textChanged, &TextGlow::fontChanged, &TextGlow::colorChanged,
                         &TextGlow::radiusChanged, &TextGlow::insetChanged}) {
        connect(this, changed, this, [this] { update(); });
    }
}

void TextGlow::paint(QPainter* painter) {
    if (text_.isEmpty() || radius_ <= 0 || color_.alpha() == 0) return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    if (pixels.isEmpty()) return;
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter text(&shape);
        text.setRenderHint(QPainter::TextAntialiasing);
        text.scale(ratio, ratio);
        text.setFont(font_);
        text.setPen(Qt::black);
        // Where a Text item puts its first line: the ascent below its top.
        text.drawText(QPointF(inset_, inset_ + QFontMetricsF(font_).ascent()), text_);
    }
    painter->save();
    painter->scale(1.0 / ratio, 1.0 / ratio);
    // Strokes are thin: their blurred alpha is faint, and a glow around text
    // is laid on twice to read as strongly as one around a solid shape.
    const QImage glow = Glow::around(shape, color_, radius_ * ratio);
    painter->drawImage(0, 0, glow);
    painter->drawImage(0, 0, glow);
    painter->restore();
}

}  // namespace lanternfig
