/*
 * Checks the application icon by drawing it and reading the pixels back: its margins, its refusal
 * of unusable input, its sizes, and its agreement with the separate SVG text. Margins are measured
 * as the first and last covered pixel along a middle line, with one pixel of tolerance for
 * rounding. The last test applies a theme to a window and reads back the colour and the icon.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include "Themes/Themes.h"

namespace lanternfig {
namespace {

// The first and last rows and columns the icon covers along the middle
// lines of the image.
struct Extent {
    // Both stay -1 when no pixel on the line is covered, so an empty image fails the comparisons.
    int first = -1, last = -1;
};

Extent coveredAlongMiddleRow(const QImage& image) {
    Extent extent;
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > 128) {
            if (extent.first < 0) extent.first = x;
            extent.last = x;
        }
    }
    return extent;
}

TEST(AppIcon, KeepsAMarginOf100Over1024OnEverySide) {
    struct Row {
        int size, first, last;
    };
    // The margin is size * 100 / 1024: at 512 that is 50, so the covered pixels run from 50 to 512
    // - 50 - 1 = 461.
    for (const Row row : {Row{512, 50, 461}, Row{1024, 100, 923}, Row{64, 6, 57}}) {
        auto image = AppIcon::make(Themes::defaultTheme(), row.size);
        ASSERT_TRUE(image) << row.size;
        ASSERT_EQ(image->size(), QSize(row.size, row.size));
        const Extent across = coveredAlongMiddleRow(*image);
        EXPECT_NEAR(across.first, row.first, 1) << row.size;
        EXPECT_NEAR(across.last, row.last, 1) << row.size;
        // A quarter turn makes the middle column the middle row, read from the bottom up. The same
        // expected pair still fits because the margins are equal (50 + 461 = 511).
        const Extent down = coveredAlongMiddleRow(image->transformed(QTransform().rotate(90)));
        EXPECT_NEAR(down.first, row.first, 1) << row.size;
        EXPECT_NEAR(down.last, row.last, 1) << row.size;
    }
}

TEST(AppIcon, TextTheRendererCannotReadGivesNoImage) {
    EXPECT_FALSE(AppIcon::render("<svg", 64));
    EXPECT_FALSE(AppIcon::render("not an icon at all", 64));
    // The text is good here, so only the size of 0 can cause the refusal.
    EXPECT_FALSE(AppIcon::render(QByteArray::fromStdString(AppIcon::installedSVG(Themes::defaultTheme())), 0));
}

TEST(AppIcon, TheIconDrawsItselfAtEverySizeAskedFor) {
    const QIcon icon = AppIcon::icon(Themes::defaultTheme());
    for (int side : {16, 22, 24, 32, 40, 48, 64, 128, 256}) {
        const QPixmap pixmap = icon.pixmap(QSize(side, side));
        EXPECT_EQ(pixmap.size(), QSize(side, side)) << side;
        // The background square's colour at the centre-left, inside the margin.
        const QImage image = pixmap.toImage();
        EXPECT_GT(qAlpha(image.pixel(side / 2, side / 2)), 200) << side;
    }
}

TEST(AppIcon, TheInstalledIconIsTheSamePictureWithTheMarginInItsViewBox) {
    const QByteArray svg = QByteArray::fromStdString(AppIcon::installedSVG(Themes::forest()));
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_NEAR(renderer.viewBoxF().width(), 248.5437, 0.001);
    QImage drawn(512, 512, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the coverage scan needs alpha 0 wherever nothing is
    // drawn.
    drawn.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&drawn);
        renderer.render(&painter);
    }
    const auto made = AppIcon::make(Themes::forest(), 512);
    ASSERT_TRUE(made);
    const Extent a = coveredAlongMiddleRow(drawn), b = coveredAlongMiddleRow(*made);
    EXPECT_NEAR(a.first, b.first, 1);
    EXPECT_NEAR(a.last, b.last, 1);
    EXPECT_EQ(drawn.pixelColor(256, 100).rgb(), made->pixelColor(256, 100).rgb());
}

}  // namespace
}  // namespace lanternfig

#include <QQuickWindow>

#include "StyleColor.h"
#include "WindowStyle.h"

namespace lanternfig {
namespace {

TEST(WindowStyle, AWindowTakesTheThemesBackgroundAndItsIcon) {
    QQuickWindow window;
    WindowStyle::apply(&window, Themes::skyBlue());
    EXPECT_EQ(window.color(), StyleColor::of(Themes::skyBlue().bgTop));
    const QImage icon = window.icon().pixmap(QSize(64, 64)).toImage();
    ASSERT_EQ(icon.size(), QSize(64, 64));
    // The middle of the icon is the themed picture, not an empty image.
    EXPECT_GT(qAlpha(icon.pixel(32, 32)), 200);
    WindowStyle::apply(nullptr, Themes::skyBlue());  // no window: nothing to do
}

}  // namespace
}  // namespace lanternfig
