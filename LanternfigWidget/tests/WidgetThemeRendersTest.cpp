// The widget in every theme of the catalogue and in a tinted rendering mode,
// for people to look at, in build/artifacts (runs under Xvfb).
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>

#include <gtest/gtest.h>

#include "ThemeEnvironment.h"
#include "Themes/Themes.h"
#include "WidgetController.h"
#include "WidgetTestSupport.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

// How many colours a frame holds, every other pixel: a themed widget draws
// far more than its background.
int colourCount(const QImage& image) {
    // A set keeps one entry per colour however often it occurs. Stepping by two in both directions
    // reads about a quarter of the pixels.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

TEST(WidgetRenders, EveryThemeAndTheTintedMode) {
    // Another platform skips the test rather than failing it, since no frame could be judged
    // there.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "renders need an X server (xvfb-run)";
    testing::TemporaryFolder root;
    WidgetStore store(root.path() / "widget-data.json");
    std::vector<WidgetServer> rows;
    for (const char* title : {"Next.js", "Vite", "Django", "Rails"}) {
        // The port and the exposed flag both use the number of rows before this one is added,
        // giving 3000, 3111, 3222 and 3333 with the second row exposed.
        const auto port = static_cast<std::uint16_t>(3000 + rows.size() * 111);
        rows.push_back(testing::widgetRow(port, title, rows.size() == 1));
    }
    WidgetController::Options options;
    // The provider reads the same data file the loop below writes, so the test decides what the
    // window shows.
    options.provider = MacProvider(store);
    options.configFile = root.path() / "config/widget.json";
    options.configHome = root.path() / "config";
    WidgetController controller(std::move(options));
    controller.setFamily(WidgetContent::Family::medium);
    QQmlEngine engine;
    ASSERT_TRUE(controller.createWindow(engine));
    controller.window()->show();
    QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);

    // Pending events run first, so that changes queued by a reload or a new mode reach the window
    // before it is captured.
    auto save = [&](const std::string& name) {
        QCoreApplication::processEvents();
        const QImage image = controller.window()->grabWindow();
        EXPECT_GT(colourCount(image), 50) << name;
        const QString file =
            QString::fromStdString(std::string(LANTERNFIG_ARTIFACTS_DIR) + "/widget-theme-" + name + ".png");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    };
    for (const Theme& theme : Themes::all()) {
        SCOPED_TRACE(theme.id);
        const WidgetData data{theme.id, {testing::localSource(Timestamp::now(), rows, false, "This computer")}};
        ASSERT_TRUE(store.write(data));
        controller.reload();
        // Checked before the picture is taken, otherwise a frame in the old theme could be saved
        // under the new theme's name.
        ASSERT_EQ(ThemeEnvironment::forWindow(controller.window())->theme().id, theme.id);
        save(theme.id);
    }
    // No data is written again, so the tinted frame shows the last theme of the catalogue with
    // only the mode changed.
    ThemeEnvironment::forWindow(controller.window())->setRenderingMode(WidgetRenderingMode::vibrant);
    save("tinted");
}

}  // namespace
}  // namespace lanternfig
