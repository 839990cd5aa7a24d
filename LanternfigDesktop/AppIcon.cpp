/*
 * Turns a theme's icon SVG into pixels for QIcon and into text for installation. The engine behind
 * icon() holds its own copy of the theme and sends each pixmap request through make, which picks
 * the small or full drawing by size, and then render, which rasterizes it inside a transparent
 * margin. installedSVG bypasses the rasterizer and widens the view box by a matching share
 * instead.
 */
#include "AppIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <charconv>

#include "Themes/IconSVG.h"

namespace lanternfig::AppIcon {

namespace {

constexpr double marginFraction = 100.0 / 1024.0;

QByteArray iconText(const Theme& theme, bool small) {
    return QByteArray::fromStdString(IconSVG::make(theme.icon, small));
}

class ThemedIconEngine : public QIconEngine {
public:
    explicit ThemedIconEngine(Theme theme) : theme_(std::move(theme)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The logical size is scaled by the device pixel ratio, so a 16-unit square at ratio 2
        // gets a 32-pixel drawing that drawPixmap fits back into it.
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatioF(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // At least 1, since render refuses zero or less; a 48 by 32 request yields a 32-pixel
        // square.
        const int side = std::max(1, std::min(size.width(), size.height()));
        std::optional<QImage> image = make(theme_, side);
        if (!image) return {};
        QPixmap pixmap = QPixmap::fromImage(*image);
        if (mode == QIcon::Disabled) {
            QImage grey = image->convertToFormat(QImage::Format_ARGB32);
            QPainter p(&grey);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            // DestinationIn keeps the picture's colours and multiplies its alpha by 110/255, so an
            // opaque pixel drops to about 43 percent and the black never shows.
            p.fillRect(grey.rect(), QColor(0, 0, 0, 110));
            pixmap = QPixmap::fromImage(grey);
        }
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QIconEngine* clone() const override { return new ThemedIconEngine(theme_); }
    QString key() const override { return QStringLiteral("lanternfig-themed"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        // What a tray is sent up front; any other size is drawn when asked for.
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};
    }

private:
    Theme theme_;
};

}  // namespace

std::optional<QImage> render(const QByteArray& svg, int pixels) {
    if (pixels <= 0) return std::nullopt;
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return std::nullopt;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 1024 pixels this leaves 100 on each side and 824 for the picture; at 64, 6.25 and 51.5.
    const double inset = pixels * marginFraction;
    renderer.render(&painter, QRectF(inset, inset, pixels - 2 * inset, pixels - 2 * inset));
    return image;
}

std::optional<QImage> make(const Theme& theme, int pixels) {
    return render(iconText(theme, pixels < smallBelow), pixels);
}

QIcon icon(const Theme& theme) { return QIcon(new ThemedIconEngine(theme)); }

std::string installedSVG(const Theme& theme) {
    std::string text = IconSVG::make(theme.icon, false);
    // m / (200 + 2m) = 100 / 1024 for the 200-unit view box.
    const double margin = 200.0 * marginFraction / (1 - 2 * marginFraction);
    // Written without the locale, which could turn the decimal point into a comma.
    auto number = [](double value) {
        char digits[32];
        auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4);
        return std::string(digits, result.ptr);
    };
    // The margin comes to 24.2718, so the box reads -24.2718 -24.2718 248.5437 248.5437.
    const std::string box = "viewBox=\"" + number(-margin) + " " + number(-margin) + " " + number(200 + 2 * margin) +
                            " " + number(200 + 2 * margin) + "\"";
    const std::string original = "viewBox=\"0 0 200 200\"";
    // Text without exactly this view box is returned unchanged, with no margin added.
    if (auto at = text.find(original); at != std::string::npos) text.replace(at, original.size(), box);
    return text;
}

}  // namespace lanternfig::AppIcon
