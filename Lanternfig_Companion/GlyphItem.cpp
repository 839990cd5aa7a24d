#include "GlyphItem.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lanternfig {

namespace {

// One pass of a running-sum box blur of `radius` over rows (or columns) of
// an alpha mask; three passes come close to a Gaussian.
void boxBlur(std::vector<float>& mask, int width, int height, int radius, bool horizontal) {
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<float> line(static_cast<std::size_t>(length));
    auto at = [&](int lineIndex, int i) -> float& {
        return horizontal ? mask[static_cast<std::size_t>(lineIndex * width + i)]
                          : mask[static_cast<std::size_t>(i * width + lineIndex)];
    };
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        float sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? at(l, i) : 0.0f;
        for (int i = 0; i < length; ++i) {
            line[static_cast<std::size_t>(i)] = sum * scale;
            int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= at(l, out);
            if (in < length) sum += at(l, in);
        }
        for (int i = 0; i < length; ++i) at(l, i) = line[static_cast<std::size_t>(i)];
    }
}

}  // namespace

GlyphItem::GlyphItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &GlyphItem::appearanceChanged, this, [this] { update(); });
}

void GlyphItem::paint(QPainter* painter) {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    if (pixels.isEmpty() || glyph_.isEmpty()) return;

    QFont font(fontFamily_);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(glyphSize_ * ratio))));

    // The glyph alone, white on transparent: its alpha is the shape.
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(QPoint(0, 0), pixels), Qt::AlignCenter, glyph_);
    }

    painter->save();
    painter->scale(1.0 / ratio, 1.0 / ratio);
    if (glowRadius_ > 0 && glowColor_.alpha() > 0) {
        const int width = pixels.width(), height = pixels.height();
        std::vector<float> mask(static_cast<std::size_t>(width * height));
        for (int y = 0; y < height; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
            for (int x = 0; x < width; ++x) mask[static_cast<std::size_t>(y * width + x)] = qAlpha(row[x]) / 255.0f;
        }
        // A shadow radius is about two standard deviations of its blur; three
        // boxes of radius r spread by sqrt(((2r + 1)^2 - 1) / 4).
        const double sigma = glowRadius_ * ratio / 2.0;
        const int box = std::max(1, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(mask, width, height, box, true);
            boxBlur(mask, width, height, box, false);
        }
        QImage glow(pixels, QImage::Format_ARGB32_Premultiplied);
        const QColor c = glowColor_.toRgb();
        for (int y = 0; y < height; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(glow.scanLine(y));
            for (int x = 0; x < width; ++x) {
                float a = std::clamp(mask[static_cast<std::size_t>(y * width + x)], 0.0f, 1.0f) * c.alphaF();
                row[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), static_cast<int>(std::lround(a * 255))));
            }
        }
        painter->drawImage(0, 0, glow);
    }
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(font);
    painter->setPen(color_);
    painter->drawText(QRect(QPoint(0, 0), pixels), Qt::AlignCenter, glyph_);
    painter->restore();
}

}  // namespace lanternfig
