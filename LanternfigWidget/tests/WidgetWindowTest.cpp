// The running widget in this process, offscreen, over temporary folders.
#include "WidgetController.h"

#include <QStyleHints>
#include <QTimer>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJSValue>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "DesktopServices.h"
#include "StyleColor.h"
#include "Support/FileReading.h"
#include "ThemeEnvironment.h"
#include "Themes/Themes.h"
#include "WidgetSizes.h"
#include "WidgetTestSupport.h"
#include "testing/FakeOpener.h"
#include "testing/QuickItems.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::localSource;
using testing::TemporaryFolder;
using testing::widgetRow;

void collectTexts(QQuickItem* item, QList<QQuickItem*>& found) {
    if (item->metaObject()->indexOfProperty("textFormat") >= 0) found << item;
    for (QQuickItem* child : item->childItems()) collectTexts(child, found);
}

// A device name as the header shows it: outside text, set apart as one isolate.
QString isolated(const QString& name) { return QChar(0x2068) + name + QChar(0x2069); }

// Runs the event loop until `condition` holds or `timeoutMs` pass.
bool eventually(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

class WidgetWindowTest : public ::testing::Test {
protected:
    void start(bool preview = false) {
        WidgetController::Options options;
        options.provider = MacProvider(store);
        options.configFile = configFile;
        options.configHome = root.path() / "config";
        options.executable = root.path() / "bin/lanternfig widget";
        options.preview = preview;
        options.opener = opener;
        controller = std::make_unique<WidgetController>(std::move(options));
        ASSERT_TRUE(controller->createWindow(engine));
        controller->window()->show();
        settle();
    }

    void settle() {
        QCoreApplication::processEvents();
        (void)controller->window()->grabWindow();
        QCoreApplication::processEvents();
    }

    QList<QQuickItem*> items(const QString& name) const {
        return testing::findItems(controller->window()->contentItem(), name);
    }
    QList<QQuickItem*> visibleItems(const QString& name) const {
        QList<QQuickItem*> found;
        for (QQuickItem* item : items(name)) {
            if (item->isVisible()) found << item;
        }
        return found;
    }
    QString text(const QString& name) const {
        auto found = items(name);
        return found.size() == 1 ? found.front()->property("text").toString() : "<no single item " + name + ">";
    }
    void click(QQuickItem* target) {
        QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(controller->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    // A picture of the widget as it is now, for people to look at.
    void saveArtifact(const char* name) {
        fs::create_directories(LANTERNFIG_ARTIFACTS_DIR);
        EXPECT_TRUE(controller->window()->grabWindow().save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/") + name)) << name;
    }
    QAction* menuAction(QMenu& menu, const QString& title) {
        for (QAction* action : menu.actions()) {
            if (action->text() == title) return action;
        }
        ADD_FAILURE() << "no menu item " << title.toStdString();
        return nullptr;
    }

    TemporaryFolder root;
    WidgetStore store{root.path() / "data/lanternfig/widget-data.json"};
    fs::path configFile = root.path() / "config/lanternfig/widget.json";
    QList<QUrl> opened;
    // Records what reaches the browser and says it opened; a test may hand in the real one.
    WidgetViewModel::Opener opener = [this](const QUrl& url, const WidgetViewModel::OpenDone& done) {
        opened << url;
        if (done) done({});
    };
    QQmlEngine engine;
    std::unique_ptr<WidgetController> controller;
};

// Something keeps writing into the data folder many times a second: a new
// data file still shows within a fraction of a second, not once the storm ends.
TEST_F(WidgetWindowTest, ShowsANewDataFileDuringAStormOfWritesToItsFolder) {
    ASSERT_TRUE(store.write(WidgetData{"forest", {localSource(Timestamp::now(), {widgetRow(5173, "Vite")})}}));
    start();
    ASSERT_EQ(text("headerName"), isolated("Work laptop"));
    int writes = 0;
    QTimer storm;
    QObject::connect(&storm, &QTimer::timeout, [&] {
        testing::writeWidgetText(store.url.parent_path() / "noise", std::to_string(++writes));
    });
    storm.start(10);
    ASSERT_TRUE(store.write(WidgetData{
        "forest", {localSource(Timestamp::now(), {widgetRow(8000, "Django")}, false, "Build box")}}));
    const int writesBefore = writes;
    EXPECT_TRUE(eventually([&] { return text("headerName") == isolated("Build box"); }, 5000));
    EXPECT_GT(writes, writesBefore) << "the storm was still going";
    storm.stop();
}

// The application writes the file with the core's store; the running widget
// shows it within a second, whether its folder existed before or not.
TEST_F(WidgetWindowTest, ShowsANewDataFileWithinOneSecond) {
    start();
    EXPECT_EQ(text("emptyMessage"), "Open Lanternfig to start.");
    EXPECT_FALSE(items("badge").front()->isVisible());

    QElapsedTimer sinceWrite;
    sinceWrite.start();
    ASSERT_TRUE(store.write(WidgetData{"forest", {localSource(Timestamp::now(), {widgetRow(5173, "Vite")})}}));
    EXPECT_TRUE(eventually([&] { return text("headerName") == isolated("Work laptop"); }, 1000))
        << "shown: " << text("headerName").toStdString();
    RecordProperty("shownAfterMs", static_cast<int>(sinceWrite.elapsed()));
    EXPECT_EQ(text("badgeText"), "1");
    ASSERT_EQ(visibleItems("tile").size(), 1);
    EXPECT_FALSE(items("emptyState").front()->isVisible());

    ASSERT_TRUE(store.write(WidgetData{
        "forest", {localSource(Timestamp::now(), {widgetRow(5173, "Vite"), widgetRow(8000, "Django")}, false,
                               "Build box")}}));
    EXPECT_TRUE(eventually([&] { return text("headerName") == isolated("Build box"); }, 1000));
    EXPECT_EQ(visibleItems("tile").size(), 2);

    // A file that goes bad shows the no-data state, and a good one brings the list back.
    testing::writeWidgetText(store.url, R"({"themeID":"forest","sources":[{"id":"local")");
    EXPECT_TRUE(eventually([&] { return text("emptyMessage") == "Open Lanternfig to start."; }, 1000));
    EXPECT_EQ(text("headerName"), isolated("Lanternfig"));
    fs::remove(store.url);
    ASSERT_TRUE(store.write(WidgetData{"forest", {localSource(Timestamp::now(), {widgetRow(3000)})}}));
    EXPECT_TRUE(eventually([&] { return text("headerName") == isolated("Work laptop"); }, 1000));
    EXPECT_TRUE(controller->watchedPaths().contains(QString::fromStdString(store.url.parent_path().string())));
}

TEST_F(WidgetWindowTest, OutsideTextsAreShownAsTheyAre) {
    const std::string markup = "<b>bold</b> &amp; <img src=x>";
    ASSERT_TRUE(store.write(WidgetData{
        "forest", {localSource(Timestamp::now(), {widgetRow(3000, markup)}, false, "<i>laptop</i>")}}));
    start();
    EXPECT_EQ(text("headerName").toStdString(), "\u2068<i>laptop</i>\u2069");
    auto titles = visibleItems("rowTitle");
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles.front()->property("text").toString().toStdString(), "\u2068" + markup + "\u2069");
    QList<QQuickItem*> texts;
    collectTexts(controller->window()->contentItem(), texts);
    ASSERT_FALSE(texts.isEmpty());
    for (QQuickItem* item : texts) {
        EXPECT_EQ(item->property("textFormat").toInt(), 0) << item->objectName().toStdString();  // Text.PlainText
    }
}

TEST_F(WidgetWindowTest, CopiesAddressesAndOpensOnlyWebAddresses) {
    ASSERT_TRUE(store.write(WidgetData{"forest",
                                       {localSource(Timestamp::now(), {widgetRow(3000, "Next.js"),
                                                                       widgetRow(3001, "Files", false, "file:///etc"),
                                                                       widgetRow(3002, "Postgres", false, "")})}}));
    start();
    auto tiles = visibleItems("tileMain");
    ASSERT_EQ(tiles.size(), 3);
    for (QQuickItem* tile : tiles) click(tile);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl("http://localhost:3000"));

    auto copies = visibleItems("copyButton");
    ASSERT_EQ(copies.size(), 3);
    QGuiApplication::clipboard()->setText("something else");
    click(copies[2]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "localhost:3002");
    click(copies[0]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://localhost:3000");
}

// The answers show where the user acted: the copied tile's control turns
// to a check for a moment; an address the desktop could not open (no
// xdg-open, or one that fails: real child processes) leaves its sentence
// over the widget.
TEST_F(WidgetWindowTest, ACopyShowsACheckAndAFailedOpenSaysWhy) {
    ASSERT_TRUE(store.write(WidgetData{
        "forest", {localSource(Timestamp::now(), {widgetRow(3000, "Next.js"), widgetRow(3001, "Vite")})}}));
    opener = [](const QUrl& url, WidgetViewModel::OpenDone done) { DesktopUrlOpener().open(url, std::move(done)); };
    start();
    const QString copyGlyph = controller->model()->copyGlyph();
    const QString checkGlyph = controller->model()->copiedGlyph();
    ASSERT_NE(copyGlyph, checkGlyph);
    auto glyphs = visibleItems("copyGlyph");
    ASSERT_EQ(glyphs.size(), 2);
    click(visibleItems("copyButton")[1]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://localhost:3001");
    EXPECT_EQ(glyphs[1]->property("text").toString(), checkGlyph);
    EXPECT_EQ(glyphs[0]->property("text").toString(), copyGlyph) << "only the tile that was copied";
    saveArtifact("widget-copied.png");
    EXPECT_TRUE(eventually([&] { return glyphs[1]->property("text").toString() == copyGlyph; }, 10000));

    struct Case {
        const char* name;
        std::optional<int> openerStatus;  // none: no xdg-open on the PATH
        const char* sentence;
    };
    const Case cases[] = {
        {"no opener", std::nullopt,
         "Couldn't open http://localhost:3000: no program to open web addresses was found (xdg-open is not "
         "installed)."},
        {"a failing opener", 4, "Couldn't open http://localhost:3000: xdg-open reported a failure (exit status 4)."},
    };
    QQuickItem* banner = testing::findItem(controller->window()->contentItem(), "openFailure");
    ASSERT_TRUE(banner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder empty;
        std::optional<testing::FakeOpener> fake;
        if (c.openerStatus) fake.emplace(*c.openerStatus);
        testing::ScopedEnvironment path("PATH", fake ? fake->path() : empty.path().string());
        EXPECT_FALSE(banner->isVisible());
        click(visibleItems("tileMain")[0]);
        ASSERT_TRUE(eventually([&] { return banner->isVisible(); }, 20000));
        settle();
        EXPECT_EQ(controller->model()->openFailure(), c.sentence);
        QQuickItem* sentence = testing::findItem(banner, "openFailureText");
        ASSERT_TRUE(sentence);
        EXPECT_EQ(sentence->property("text").toString(), c.sentence);
        EXPECT_FALSE(sentence->property("truncated").toBool());
        const QRectF shown = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
        EXPECT_TRUE(QRectF(0, 0, controller->window()->width(), controller->window()->height()).contains(shown));
        if (fake) EXPECT_EQ(fake->opened(), "http://localhost:3000\n");
        if (!fake) saveArtifact("widget-open-failure.png");
        // The next attempt starts clean and answers for itself. Its answer
        // comes through the event loop, which a fast failure reaches at
        // once: the clean start is looked at before the loop runs.
        controller->model()->open(1);
        EXPECT_TRUE(controller->model()->openFailure().isEmpty());
        EXPECT_FALSE(banner->isVisible());
        ASSERT_TRUE(eventually([&] { return banner->isVisible(); }, 20000));
        EXPECT_TRUE(controller->model()->openFailure().startsWith("Couldn't open http://localhost:3001: "));
        // The next case starts with a fresh widget.
        controller.reset();
        start();
        banner = testing::findItem(controller->window()->contentItem(), "openFailure");
    }
}

// Every size with more servers than it holds, live and out of date: as many
// rows as the size holds, in columns that span the widget; the "+N more"
// footer where the size shows one, whole; nothing outside the widget and
// nothing over anything else.
TEST_F(WidgetWindowTest, EachSizeWithMoreServersThanItHolds) {
    struct Case {
        WidgetContent::Family family;
        int shown;
        bool footerLive, footerStale;
    };
    using F = WidgetContent::Family;
    const Case cases[] = {{F::small, 3, false, true}, {F::medium, 4, false, false}, {F::large, 10, true, true},
                          {F::extraLarge, 20, true, true}};
    for (bool stale : {false, true}) {
        ASSERT_TRUE(store.write(WidgetData{
            "forest", {localSource(Timestamp::now() - (stale ? 3600 : 0), testing::widgetRows(24))}}));
        start();
        for (const Case& c : cases) {
            const auto& size = WidgetSizes::of(c.family);
            SCOPED_TRACE(std::string(size.name) + (stale ? " out of date" : " live"));
            controller->setFamily(c.family);
            settle();
            QQuickWindow* window = controller->window();
            ASSERT_EQ(window->size(), QSize(size.width, size.height));
            const QRectF inside(0, 0, window->width(), window->height());
            auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };

            const auto rows = visibleItems(c.family == F::small ? "row" : "tile");
            ASSERT_EQ(int(rows.size()), c.shown);
            QList<QRectF> parts;
            for (QQuickItem* row : rows) parts << box(row);
            const double padding = controller->model()->padding();
            if (c.family != F::small) {
                // The columns span the widget between its paddings.
                double left = window->width(), right = 0;
                for (const QRectF& part : parts) {
                    left = std::min(left, part.left());
                    right = std::max(right, part.right());
                }
                EXPECT_NEAR(left, padding, 1);
                EXPECT_NEAR(right, window->width() - padding, 1);
            }
            const bool footer = stale ? c.footerStale : c.footerLive;
            QQuickItem* footerItem = items("footer").front();
            EXPECT_EQ(footerItem->isVisible(), footer);
            if (footer) {
                EXPECT_TRUE(footerItem->property("text").toString().endsWith(
                    QString::fromUtf8(" \u00B7 +%1 more").arg(24 - c.shown)))
                    << footerItem->property("text").toString().toStdString();
                EXPECT_FALSE(footerItem->property("truncated").toBool()) << "the footer shows whole";
                parts << box(footerItem);
            }
            parts << box(items("header").front());
            for (int i = 0; i < parts.size(); ++i) {
                EXPECT_TRUE(inside.contains(parts[i])) << "part " << i << " leaves the widget";
                for (int j = i + 1; j < parts.size(); ++j) {
                    EXPECT_FALSE(parts[i].intersects(parts[j])) << "parts " << i << " and " << j << " overlap";
                }
            }
        }
        controller.reset();
    }
}

// The titles of one widget are drawn at one size: as large as lets each of
// them fit, down to three quarters of the full size in tiles (four fifths
// in lines); a title too long even then is cut at that size, and never
// shrinks the others with it.
TEST_F(WidgetWindowTest, EveryTitleOfAWidgetIsDrawnAtOneSize) {
    struct Case {
        const char* name;
        std::vector<const char*> titles;
        int size;  // 0: any one size from the smallest up
    };
    const Case cases[] = {
        {"short titles", {"Vite", "Next.js", "Hugo", "Flask"}, 12},
        {"one title far too long", {"Vite", "Next.js", "Storybook design system for the shop front", "Flask"}, 12},
        {"one title a little long", {"Vite", "Next.js", "Storybook docs dev", "Flask"}, 0},
    };
    using F = WidgetContent::Family;
    for (const Case& c : cases) {
        std::vector<WidgetServer> rows;
        for (std::size_t i = 0; i < c.titles.size(); ++i) rows.push_back(widgetRow(std::uint16_t(3000 + i), c.titles[i]));
        ASSERT_TRUE(store.write(WidgetData{"forest", {localSource(Timestamp::now(), rows)}}));
        start();
        for (F family : {F::small, F::medium, F::large, F::extraLarge}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(WidgetSizes::of(family).name));
            controller->setFamily(family);
            settle();
            const auto titles = visibleItems("rowTitle");
            ASSERT_GE(titles.size(), 3);
            std::set<int> sizes;
            for (QQuickItem* title : titles) {
                sizes.insert(title->property("fontInfo").value<QJSValue>().property("pixelSize").toInt());
                // Drawn at that size: the line is no wider than its room.
                EXPECT_LE(title->property("contentWidth").toDouble(), title->width() + 0.5);
            }
            EXPECT_EQ(sizes.size(), 1u) << "titles drawn at " << sizes.size() << " sizes, from " << *sizes.begin()
                                        << " to " << *sizes.rbegin() << " px";
            if (c.size) {
                EXPECT_EQ(*sizes.begin(), c.size);
            } else {
                EXPECT_GE(*sizes.begin(), family == F::small ? 10 : 9);
            }
            if (family == F::large) {
                saveArtifact(QString("widget-titles-%1.png").arg(QString(c.name).replace(' ', '-')).toUtf8().constData());
            }
        }
        controller.reset();
    }
}

TEST_F(WidgetWindowTest, AMoveStartsOnlyOnceThePointerLeavesTheDragDistance) {
    // A touchpad tap is a press and a release with, at most, a pixel of
    // travel: it must leave the window where it is and the pointer free.
    ASSERT_TRUE(store.write(WidgetData{"forest", {localSource(Timestamp::now(), {widgetRow(3000, "Vite")}, false, "laptop")}}));
    start();
    QQuickItem* area = testing::findItem(controller->window()->contentItem(), "dragArea");
    ASSERT_TRUE(area);
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    struct Case {
        const char* name;
        std::vector<int> travel;  // pixels right of the press, one move each
        int moves;
    };
    const Case cases[] = {
        {"a tap", {}, 0},
        {"a tap that wobbles", {1, 0, 1}, 0},
        {"just short of the distance", {distance - 1}, 0},
        {"a drag", {distance / 2, distance, distance * 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy moves(controller.get(), &WidgetController::moveStarted);
        const QPoint at(8, 8);
        QTest::mousePress(controller->window(), Qt::LeftButton, Qt::NoModifier, at);
        for (int dx : c.travel) QTest::mouseMove(controller->window(), at + QPoint(dx, 0));
        QTest::mouseRelease(controller->window(), Qt::LeftButton, Qt::NoModifier, at + QPoint(c.travel.empty() ? 0 : c.travel.back(), 0));
        // After the release the pointer moves freely and starts nothing.
        QTest::mouseMove(controller->window(), at + QPoint(40, 20));
        EXPECT_EQ(moves.count(), c.moves);
    }
}

TEST_F(WidgetWindowTest, MenuChangesSizeKeepsItAndSwitchesTheLoginItem) {
    start();
    EXPECT_EQ(controller->window()->size(), QSize(360, 170)) << "medium until the user picks another size";

    auto menu = controller->buildMenu();
    ASSERT_TRUE(menuAction(*menu, "Medium")->isChecked());
    menuAction(*menu, "Large")->trigger();
    EXPECT_EQ(controller->window()->size(), QSize(360, 376));
    EXPECT_EQ(WidgetConfiguration::load(configFile).family, WidgetContent::Family::large);
    EXPECT_TRUE(controller->model()->footerVisible()) << "the large size always has a footer";

    const fs::path autostart = root.path() / "config/autostart/dev.lanternfig.Lanternfig.Widget.desktop";
    menu = controller->buildMenu();
    EXPECT_TRUE(menuAction(*menu, "Large")->isChecked());
    QAction* login = menuAction(*menu, "Start at Login");
    EXPECT_FALSE(login->isChecked());
    login->trigger();
    ASSERT_TRUE(fs::exists(autostart));
    EXPECT_NE(readFileOrThrow(autostart, ReadLimit::settings).find("Exec=\"" + (root.path() / "bin/lanternfig widget").string() + "\""),
              std::string::npos);
    menu = controller->buildMenu();
    EXPECT_TRUE(menuAction(*menu, "Start at Login")->isChecked());
    menuAction(*menu, "Start at Login")->trigger();
    EXPECT_FALSE(fs::exists(autostart));

    QSignalSpy closing(controller.get(), &WidgetController::closeRequested);
    menuAction(*menu, "Close Widget")->trigger();
    EXPECT_EQ(closing.count(), 1);

    // A new widget comes up in the size and place the user left it.
    controller->window()->setPosition(321, 123);
    EXPECT_TRUE(eventually(
        [&] { return WidgetConfiguration::load(configFile).position == WidgetConfiguration::Position{321, 123}; },
        10000));
    controller.reset();
    start();
    EXPECT_EQ(controller->window()->size(), QSize(360, 376));
    EXPECT_EQ(controller->window()->position(), QPoint(321, 123));

    // A place on a screen that is no longer there is not used.
    WidgetConfiguration{WidgetContent::Family::small, WidgetConfiguration::Position{90000, 90000}}.save(configFile);
    controller.reset();
    start();
    EXPECT_NE(controller->window()->position(), QPoint(90000, 90000));
}

// The desktop asks for more contrast through the style's environment of the
// window; the widget then draws the theme's increased-contrast variant.
TEST_F(WidgetWindowTest, FollowsTheDesktopsContrastSetting) {
    ASSERT_TRUE(store.write(WidgetData{"forest", {localSource(Timestamp::now(), {widgetRow(3000)})}}));
    start();
    auto* environment = ThemeEnvironment::forWindow(controller->window());
    environment->setIncreasedContrast(false);
    EXPECT_EQ(environment->theme(), Themes::forest());
    environment->setIncreasedContrast(true);
    EXPECT_EQ(environment->theme(), Themes::forest().increasedContrast());
    settle();
    EXPECT_EQ(items("headerName").front()->property("color").value<QColor>(),
              StyleColor::of(Themes::forest().increasedContrast().text));
}

// The theme comes from the data file's id alone: an unknown id draws in the
// default theme, and the desktop's increased contrast swaps in its variant.
TEST_F(WidgetWindowTest, ThemeFollowsTheDataFileAndTheContrastSetting) {
    struct Case {
        std::string id;
        bool increased;
        Theme expected;
    };
    const Case cases[] = {
        {"forest", false, Themes::forest()},
        {"forest", true, Themes::forest().increasedContrast()},
        {"custom:200", false, Themes::custom(200)},
        {"no-such-theme", false, Themes::defaultTheme()},
        {"", true, Themes::defaultTheme().increasedContrast()},
    };
    start();
    auto* environment = ThemeEnvironment::forWindow(controller->window());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(store.write(WidgetData{c.id, {localSource(Timestamp::now(), {widgetRow(3000)})}}));
        controller->reload();
        environment->setIncreasedContrast(c.increased);
        settle();
        EXPECT_EQ(environment->theme(), c.expected);
        EXPECT_EQ(items("headerName").front()->property("color").value<QColor>(), StyleColor::of(c.expected.text));
        EXPECT_EQ(controller->window()->color(), StyleColor::of(c.expected.bgBottom));
    }
}

// A host that draws the widget in one colour: every text and symbol in it,
// tiles on it at a tenth, and no glow (colours compared as drawn, 8 bits).
TEST_F(WidgetWindowTest, ATintedRenderingModeDrawsEverythingInThePrimaryColour) {
    ASSERT_TRUE(store.write(WidgetData{"forest", {localSource(Timestamp::now(), {widgetRow(3000)})}}));
    const WidgetConfiguration large{WidgetContent::Family::large, std::nullopt};
    ASSERT_TRUE(large.save(configFile));
    start();
    const RGBA primary{0.9, 0.8, 0.7, 1};
    ThemeEnvironment::forWindow(controller->window())->setRenderingMode(WidgetRenderingMode::vibrant, primary);
    settle();
    for (const char* name : {"headerName", "rowPort", "rowTitle", "badgeText"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(visibleItems(name).isEmpty());
        EXPECT_EQ(visibleItems(name).front()->property("color").value<QColor>().rgba(), StyleColor::of(primary).rgba());
    }
    ASSERT_FALSE(visibleItems("tile").isEmpty());
    EXPECT_EQ(visibleItems("tile").front()->property("color").value<QColor>().rgba(),
              StyleColor::of(primary.withAlpha(0.1)).rgba());
    EXPECT_EQ(items("productMark").front()->property("glowColor").value<QColor>().alpha(), 0);
}

TEST_F(WidgetWindowTest, PreviewShowsTheSampleWhateverTheFileHolds) {
    ASSERT_TRUE(store.write(WidgetData{"forest", {localSource(Timestamp::now(), {widgetRow(9999)})}}));
    start(/*preview=*/true);
    EXPECT_EQ(text("headerName"), isolated("This computer"));
    QStringList ports;
    for (QQuickItem* port : visibleItems("rowPort")) ports << port->property("text").toString();
    EXPECT_EQ(ports, QStringList({"3000", "5173", "8000"}));
    EXPECT_TRUE(controller->watchedPaths().isEmpty());
}

}  // namespace
}  // namespace lanternfig
