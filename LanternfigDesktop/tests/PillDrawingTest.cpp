// How the capsule buttons come out in pixels on the software scene graph,
// which the views use: inside a row grown by the rich tier's hover, and
// held down, where a whole-pixel drawing of rounded boxes used to leave
// dark seams and squared ends.
#include <QDir>

#include "StyleColor.h"
#include "testing/QuickFixture.h"
#include "ThemeEnvironment.h"
#include "Themes/Themes.h"

namespace lanternfig {
namespace {

const QByteArray pillsView = R"(
import QtQuick
import Lanternfig.Style 1.0
Window {
    width: 460; height: 400
    color: theEnv.bgBottom
    ThemeEnvironment { id: theEnv; objectName: "env"; forceOpaque: true; richHover: true; Component.onCompleted: useTier(true) }
    // Hovered rows of the rich tier: grown a little, at no whole pixel.
    Repeater {
        model: 8
        Item {
            required property int index
            x: 20 + index * 0.13; y: 10 + index * 30.37; width: 420; height: 30
            scale: 1.012
            Row {
                x: 200 + index * 0.29; anchors.verticalCenter: parent.verticalCenter; spacing: 5
                PillButton { objectName: "open" + index; env: theEnv; text: "Open" }
                PillButton { objectName: "copy" + index; env: theEnv; text: "Copy" }
                KillButton { objectName: "stop" + index; env: theEnv; text: "Stop" }
            }
        }
    }
    Row {
        x: 40; y: 260; spacing: 40
        PillButton { objectName: "held"; env: theEnv; text: "Copy"; previewHovered: true; previewPressed: true; previewFocused: true }
        KillButton { objectName: "heldStop"; env: theEnv; text: "Stop"; previewHovered: true; previewPressed: true; previewFocused: true }
        PillButton { objectName: "focused"; env: theEnv; text: "Copy"; previewFocused: true }
    }
}
)";

int distance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

class PillDrawing : public testing::QuickFixture {
protected:
    // The window once every look has settled, also written to the
    // artifacts to be looked at.
    QImage picture() {
        QTest::qWait(300);
        const QImage image = settle();
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
        image.save(LANTERNFIG_ARTIFACTS_DIR "/pill-drawing.png");
        return image;
    }
    // The pixel under a point of a button, through every scale on the way.
    static QColor at(const QImage& image, QQuickItem* button, QPointF local) {
        const QPointF scene = button->mapToScene(local);
        return image.pixelColor(int(std::floor(scene.x())), int(std::floor(scene.y())));
    }
    // How far the farthest of the pixels is from the colour they should be.
    static int farthest(const std::vector<QColor>& pixels, const QColor& expected) {
        int worst = 0;
        for (const QColor& pixel : pixels) worst = std::max(worst, distance(pixel, expected));
        return worst;
    }
    // The pixels along the straight top and bottom of a button, `offset`
    // pixels in from its edge (out from it when negative), half a pixel
    // apart and a little into the round ends.
    static std::vector<QColor> alongTheSides(const QImage& image, QQuickItem* button, double offset) {
        const double w = button->width(), h = button->height();
        std::vector<QColor> pixels;
        for (double x = h / 2 - 1.5; x <= w - h / 2 + 1.5; x += 0.5) {
            pixels.push_back(at(image, button, {x, offset}));
            pixels.push_back(at(image, button, {x, h - offset}));
        }
        return pixels;
    }
    // The pixels round both ends, `inset` pixels in from the edge.
    static std::vector<QColor> roundTheEnds(const QImage& image, QQuickItem* button, double inset) {
        const double w = button->width(), h = button->height(), r = h / 2 - inset;
        std::vector<QColor> pixels;
        const int steps = int(std::ceil(M_PI * r * 2));
        for (int i = 0; i <= steps; ++i) {
            const double dx = r * std::cos(M_PI / 2 + M_PI * i / steps), dy = r * std::sin(M_PI / 2 + M_PI * i / steps);
            pixels.push_back(at(image, button, {h / 2 + dx, h / 2 + dy}));
            pixels.push_back(at(image, button, {w - h / 2 - dx, h / 2 + dy}));
        }
        return pixels;
    }
};

// The buttons of a hovered row in the rich tier, grown with the row and
// at fractional pixels: the fill all round each capsule, just inside its
// edge, is one colour, with no dark column or line through it.
TEST_F(PillDrawing, ButtonsOfAGrownRowHaveNoSeams) {
    ASSERT_TRUE(load(pillsView));
    const QImage image = picture();
    const QColor background = image.pixelColor(5, 5);
    for (int row = 0; row < 8; ++row) {
        for (const char* name : {"open", "copy", "stop"}) {
            QQuickItem* button = item(name + QString::number(row));
            ASSERT_TRUE(button);
            SCOPED_TRACE(button->objectName().toStdString());
            const QColor fill = at(image, button, {button->width() / 2, 3});
            const int contrast = distance(fill, background);
            ASSERT_GT(contrast, 10) << "the capsule is not told from the background";
            std::vector<QColor> pixels = alongTheSides(image, button, 3);
            const std::vector<QColor> ends = roundTheEnds(image, button, 3);
            pixels.insert(pixels.end(), ends.begin(), ends.end());
            EXPECT_LT(farthest(pixels, fill), contrast / 2);
        }
    }
}

// Held down (hovered, pressed and focused), shrunk by the press: the focus
// ring runs unbroken along both sides and leaves the corners of its box
// empty, as round ends do.
TEST_F(PillDrawing, HeldButtonsKeepTheirRoundRing) {
    ASSERT_TRUE(load(pillsView));
    const QImage image = picture();
    const QColor background = image.pixelColor(5, image.height() - 5);
    for (const char* name : {"held", "heldStop", "focused"}) {
        QQuickItem* button = item(name);
        ASSERT_TRUE(button);
        SCOPED_TRACE(name);
        const double w = button->width(), h = button->height();
        const QColor ring = at(image, button, {w / 2, -2});  // the ring is 2 pixels wide, 1 pixel out
        const int contrast = distance(ring, background);
        ASSERT_GT(contrast, 100) << "no focus ring";
        EXPECT_LT(farthest(alongTheSides(image, button, -2), ring), contrast / 2);
        for (QPointF corner : {QPointF(-2.5, -2.5), QPointF(w + 2.5, -2.5), QPointF(-2.5, h + 2.5), QPointF(w + 2.5, h + 2.5)})
            EXPECT_GT(distance(at(image, button, corner), ring), contrast / 2) << corner.x() << "," << corner.y();
    }
}

}  // namespace
}  // namespace lanternfig
