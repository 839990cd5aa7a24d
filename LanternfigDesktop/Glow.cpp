/*
 * Blurs a shape's alpha and paints it in one colour. around() copies the alpha into a float mask,
 * runs the box blur three times in both directions and writes the mask back as premultiplied
 * pixels. The result does not grow beyond the source, so a shape needs a transparent margin or its
 * glow is cut at the edge.
 */
#include "Glow.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lanternfig::Glow {

namespace {

// One pass of a running-sum box blur of `radius` over the rows (or columns)
// of an alpha mask; three passes each way come close to a Gaussian.
void boxBlurPass(std::vector<float>& mask, int width, int height, int radius, bool horizontal) {
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<float> line(static_cast<std::size_t>(length));
    auto at = [&](int lineIndex, int i) -> float& {
        return horizontal ? mask[static_cast<std::size_t>(lineIndex * width + i)]
                          : mask[static_cast<std::size_t>(i * width + lineIndex)];
    };
    // Positions outside the line count as 0 but the divisor stays the full window, so the mask
    // fades towards the borders.
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        float sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? at(l, i) : 0.0f;
        for (int i = 0; i < length; ++i) {
            line[static_cast<std::size_t>(i)] = sum * scale;
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= at(l, out);
            if (in < length) sum += at(l, in);
        }
        for (int i = 0; i < length; ++i) at(l, i) = line[static_cast<std::size_t>(i)];
    }
}

}  // namespace

QImage around(const QImage& source, const QColor& colour, double radius) {
    const QImage shape = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = shape.width(), height = shape.height();
    QImage glow(shape.size(), QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    if (width == 0 || height == 0 || radius <= 0 || colour.alpha() == 0) return glow;

    std::vector<float> mask(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < width; ++x) mask[static_cast<std::size_t>(y * width + x)] = qAlpha(row[x]) / 255.0f;
    }
    // Three boxes of radius r spread by sqrt(((2r + 1)^2 - 1) / 4).
    const double sigma = radius / 2.0;
    // Solves that formula for r: a radius of 8 gives sigma 4, (sqrt(65) - 1) / 2 is about 3.53,
    // and the box becomes 4. It is at least 1, so a tiny radius still blurs.
    const int box = std::max(1, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(mask, width, height, box, true);
        boxBlurPass(mask, width, height, box, false);
    }
    const QColor c = colour.toRgb();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(glow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Adding and subtracting floats can drift just outside 0 to 1, hence the clamp before
            // scaling.
            const float a = std::clamp(mask[static_cast<std::size_t>(y * width + x)], 0.0f, 1.0f) *
                            static_cast<float>(c.alphaF());
            row[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), static_cast<int>(std::lround(a * 255))));
        }
    }
    return glow;
}

}  // namespace lanternfig::Glow
