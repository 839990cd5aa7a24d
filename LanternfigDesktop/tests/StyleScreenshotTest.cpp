// Pictures of the style under a real X server (Xvfb), where the glows and
// gradients of the GPU effects are drawn, written to build/artifacts/.
#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include "AppIcon.h"
#include "Glow.h"
#include "MarkItem.h"
#include "StyleColor.h"
#include "testing/QuickFixture.h"
#include "Themes/Themes.h"

namespace lanternfig {
namespace {

// Renders QML scenes and painted icons and saves them as PNG files, so most of each test's result
// is a picture for a person to look at. loadFile puts a window made from a QML resource into the
// fixture's window, and settle then gives the image that is saved or sampled. The icon test opens
// no window of its own and paints straight into images. SetUp has to make the artifacts folder
// first, as the tests assert that each save succeeded.
class StyleScreenshot : public testing::QuickFixture {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so on another platform no folder is made and the test
        // body does not run.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "screenshots need an X server (xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
    }
    static QString artifact(const QString& name) { return QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/") + name; }
    QQuickWindow* loadFile(const QString& url, const QVariantMap& properties = {}) {
        QQmlComponent component(&engine, QUrl(url));
        QObject* object = component.createWithInitialProperties(properties);
        // Each QML error becomes a test failure of its own; the null result then ends the caller's
        // test through its ASSERT_TRUE.
        if (!object) {
            for (const auto& error : component.errors()) ADD_FAILURE() << error.toString().toStdString();
            return nullptr;
        }
        // The fixture owns the window from here. The root of the QML file must be a Window: the
        // cast gives null for any other type, and the result is used at once.
        window.reset(qobject_cast<QQuickWindow*>(object));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(200);
        return window.get();
    }
};

TEST_F(StyleScreenshot, GalleryOfEveryControlAndTheStopButtonsFill) {
    ASSERT_TRUE(loadFile("qrc:/lanternfig/style-tests/StyleGallery.qml"));
    const QImage image = settle();
    // Run again with QT_SCALE_FACTOR=2 (and 1.25) to see it at other scales.
    const double ratio = window->effectiveDevicePixelRatio();
    const QString suffix = ratio == 1 ? QString() : QStringLiteral("@%1x").arg(ratio);
    ASSERT_TRUE(image.save(artifact("ui-gallery" + suffix + ".png")));

    // The stop button's fill under the pointer is the theme's kill colour
    // itself, not a tint of it: sampled inside the capsule beside the symbol.
    const QColor kill = StyleColor::of(Themes::defaultTheme().kill);
    for (const char* name : {"kill-quiet-hover", "kill-rich-focus"}) {
        QQuickItem* button = item(name);
        ASSERT_TRUE(button);
        // A point 5 units in from the left edge at half height, in scene units. The image is in
        // device pixels, hence the factor below: scene point (45, 30) at ratio 1.25 is (56.25,
        // 37.5), read at pixel (56, 38).
        const QPointF inside = button->mapToScene(QPointF(5, button->height() / 2));
        const QColor sampled = image.pixelColor((inside * ratio).toPoint());
        // Two steps of 255 per channel are allowed for rounding while blending; a tint of the
        // colour would normally be further off than that.
        EXPECT_NEAR(sampled.red(), kill.red(), 2) << name;
        EXPECT_NEAR(sampled.green(), kill.green(), 2) << name;
        EXPECT_NEAR(sampled.blue(), kill.blue(), 2) << name;
    }
    // At rest it is only a tint over the background.
    QQuickItem* rest = item("kill-quiet-rest");
    const QPointF inside = rest->mapToScene(QPointF(5, rest->height() / 2));
    EXPECT_NE(image.pixelColor((inside * ratio).toPoint()).rgb(), kill.rgb());
}

TEST_F(StyleScreenshot, BackgroundsOfThreeThemes) {
    for (const char* id : {"mycelium", "sky-blue", "mono"}) {
        // The theme id is spliced between two raw strings, so the QML reads themeId: "mono". An id
        // must therefore hold nothing that needs escaping in a QML string.
        ASSERT_TRUE(load(QByteArray(R"(
import QtQuick
import Lanternfig.Style 1.0
Window {
    width: 380; height: 260
    ThemeEnvironment { id: theEnv; themeId: ")") + id + R"(" }
    color: theEnv.bgBottom
    ThemedBackground { anchors.fill: parent; env: theEnv }
    Column {
        x: 20; y: 20; spacing: 10
        Row {
            spacing: 8
            MushroomMark { env: theEnv; size: 19 }
            Text { text: "Lanternfig"; color: theEnv.text; font.family: theEnv.uiFont; font.pixelSize: 15; font.weight: Font.DemiBold }
        }
        Text { text: "Servers on this computer"; color: theEnv.textSecondary; font.family: theEnv.uiFont; font.pixelSize: 11 }
        Row {
            spacing: 8
            PillButton { env: theEnv; text: "Open" }
            PillButton { env: theEnv; text: "Copy" }
            KillButton { env: theEnv; text: "Stop" }
        }
        Text { text: "5173"; color: theEnv.accentText; font.family: theEnv.monoFont; font.pixelSize: 26; font.bold: true }
    }
}
)"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(150);
        ASSERT_TRUE(settle().save(artifact(QStringLiteral("background-%1.png").arg(id))));
    }
}

TEST_F(StyleScreenshot, TheMarkAndTheAppIconAtSmallSizesAndScaleFactors) {
    // Each size at scale factors 1, 1.25 and 2, drawn as the views draw it,
    // side by side on the default theme's background.
    const Theme& theme = Themes::defaultTheme();
    const double ratios[] = {1, 1.25, 2};
    for (int size : {16, 22, 32, 64}) {
        // A cell must hold the largest picture, which is (size + 20) * 2 pixels wide. Size 16 is
        // the tightest: the cell is 64 + 8 = 72 and the picture 36 * 2 = 72. A size below 16 would
        // spill into its neighbour.
        const int cell = int(std::ceil(size * 2 * 2.0)) + 8;
        QImage strip(cell * 3, cell, QImage::Format_ARGB32_Premultiplied);
        strip.fill(StyleColor::of(theme.bgBottom));
        QPainter painter(&strip);
        for (int i = 0; i < 3; ++i) {
            const double ratio = ratios[i];
            // The 20 extra units leave room for the glow around the mark. Fractions round up so
            // that nothing is cut off: size 22 at 1.25 is 52.5, so 53 pixels.
            const QSize pixels(int(std::ceil((size + 20) * ratio)), int(std::ceil((size + 20) * ratio)));
            const QImage mark = MarkItem::render(pixels, size * ratio, StyleColor::of(theme.accent));
            // Centres the picture in cell i. For size 32 at ratio 1 the cell is 136 and the
            // picture 52, so the second cell's picture starts at x = 136 + 42 = 178, y = 42.
            const QPoint at(i * cell + (cell - pixels.width()) / 2, (cell - pixels.height()) / 2);
            // The glow goes down first so that the mark lies on top of it.
            painter.drawImage(at, Glow::around(mark, StyleColor::of(theme.glow), 5 * ratio));
            painter.drawImage(at, mark);
        }
        painter.end();
        ASSERT_TRUE(strip.save(artifact(QStringLiteral("mark-%1.png").arg(size))));
    }
    // Four icons with a gap of 8 before each and after the last: 134 + 40 = 174 wide. They start
    // at x = 8, 32, 62 and 102, and the last ends at 166.
    QImage icons(16 + 22 + 32 + 64 + 5 * 8, 64 + 16, QImage::Format_ARGB32_Premultiplied);
    icons.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&icons);
    int x = 8;
    for (int size : {16, 22, 32, 64}) {
        auto image = AppIcon::make(theme, size);
        ASSERT_TRUE(image);
        // Centres each icon on the height of the largest: size 16 is drawn at y = 8 + 24 = 32.
        painter.drawImage(x, 8 + (64 - size) / 2, *image);
        x += size + 8;
    }
    painter.end();
    ASSERT_TRUE(icons.save(artifact("app-icon-sizes.png")));
}

}  // namespace
}  // namespace lanternfig
