/*
 * Drives the Companion's real window over a CompanionModel and checks what its items show. A test
 * changes the model or clicks an item, lets settle() bring bindings and layout up to date, and
 * then reads item properties or pixels. The window points at the model without owning it, so
 * whoever replaces the model has to drop the window first. Files the model writes land in a
 * temporary folder. The second fixture builds on the first, needs an X server, and adds saved
 * pictures and checks of size and colour.
 */
#include "CompanionWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Companion/CompanionMessages.h"
#include "CompanionModel.h"
#include "CompanionTexts.h"
#include "ProgramTheme.h"
#include "ThemeEnvironment.h"
#include "testing/CompanionProgram.h"
#include "testing/QuickItems.h"
#include "testing/TestWindowManager.h"
#include "Themes/Themes.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// A model over temporary folders and its window, shown (offscreen unless the
// test runs under an X server) and laid out.
class CompanionWindowTest : public ::testing::Test {
protected:
    // The model comes first because the window takes a plain pointer to it. When the ASSERT fails
    // here, GoogleTest skips the test body, so tests can use the window unchecked.
    void SetUp() override {
        model = std::make_unique<CompanionModel>(paths, paths.binDirectory.string());
        window.reset(CompanionWindow::create(engine, model.get(), Themes::defaultTheme()));
        ASSERT_TRUE(window);
        window->show();
        settle();
    }
    // Dropping the window here, and not in the destructor, lets a derived fixture release what the
    // window uses right after this call.
    void TearDown() override { window.reset(); }

    // Lets bindings, layouts and the renderer catch up.
    QImage settle() {
        // The first round delivers what the test has just caused, grabWindow then renders a frame
        // at once, and the second round handles what that frame set off. The image is in device
        // pixels.
        QCoreApplication::processEvents();
        QImage image = window->grabWindow();
        QCoreApplication::processEvents();
        return image;
    }

    QList<QQuickItem*> items(const QString& name) const { return testing::findItems(window->contentItem(), name); }
    QQuickItem* item(const QString& name) const {
        auto found = items(name);
        // Both none and several matches give nullptr, so a name that has become ambiguous fails a
        // test just as a missing one does.
        return found.size() == 1 ? found.front() : nullptr;
    }
    QString text(const QString& name) const {
        QQuickItem* found = item(name);
        // A missing item yields a telling text instead of a crash, so the failed comparison names
        // it.
        return found ? found->property("text").toString() : QString("<no single item " + name + ">");
    }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        // Mouse events are sent in window coordinates, so the item's centre is mapped out of its
        // own. The item has to lie within the visible part of the window.
        QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    // Members are destroyed from the last to the first: the window, then its model, then the
    // engine, and the folder at the very end.
    TemporaryFolder root;
    CompanionPaths paths = testing::pathsIn(root.path());
    QQmlEngine engine;
    std::unique_ptr<CompanionModel> model;
    std::unique_ptr<QQuickWindow> window;
};

constexpr int plainText = 0;  // Text.PlainText

TEST_F(CompanionWindowTest, ShowsTheModelWithOutsideTextsAsPlainText) {
    EXPECT_EQ(window->width(), 460);
    EXPECT_EQ(window->title(), "Lanternfig Companion");
    EXPECT_EQ(text("statusText"), QString::fromUtf8("Starting…"));
    EXPECT_EQ(text("statusSymbol"), QString(QChar(0xF51F)));
    EXPECT_EQ(text("explanation"),
              "This small helper lets Lanternfig stop servers for you. It checks who is asking, and Lanternfig "
              "checks that each server stayed stopped.");
    EXPECT_EQ(text("loginNote"),
              "It answers only Lanternfig's own programs running as you, and never stops a process of another user "
              "or of the system.");
    EXPECT_EQ(text("cliCaption"), QString::fromStdString(std::string(CompanionTexts::toolDescription)));
    EXPECT_FALSE(text("cliCaption").contains('`')) << "plain text shows marks literally";
    EXPECT_EQ(text("counters"), QString::fromUtf8("0 stopped · 0 requests · 0 refused"));
    ASSERT_TRUE(item("recentBox"));
    EXPECT_FALSE(item("recentBox")->isVisible()) << "no activity, no box";
    EXPECT_FALSE(item("loginError")->isVisible());
    const int quietHeight = window->height();

    // The text property returns the raw string however it is drawn, so comparing it cannot show
    // that the tags stay literal. The textFormat checks further down do that.
    const QString markup = "denied: <b>bold</b> &amp; <img src=x>";
    const QString longLine = "denied: " + QString("a very long reason ").repeated(20);
    // Seven events follow for a list of six. The newest is on top, so the lines are markup, long
    // line, callers 3, 2, 1 and 0, and this first one falls out. The refusal counter still counts
    // it and shows 7.
    model->recordEvent("denied: first, soon dropped");
    for (int i = 0; i < 4; ++i) model->recordEvent(QString("denied: caller %1").arg(i));
    model->recordEvent(longLine);
    model->recordEvent(markup);
    // Recorded events are looked for after this call, so it has to come before settle().
    model->applyRecorded();
    model->setState(CompanionModel::State::Failed, "Could not start: <i>pathTooLong</i>");
    settle();

    EXPECT_TRUE(item("recentBox")->isVisible());
    auto lines = items("recentLine");
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0]->property("text").toString(), markup);
    EXPECT_EQ(lines[1]->property("text").toString(), longLine);
    EXPECT_TRUE(lines[1]->property("truncated").toBool()) << "a long line is cut to one line";
    EXPECT_EQ(lines[1]->property("lineCount").toInt(), 1);
    EXPECT_EQ(lines[5]->property("text").toString(), "denied: caller 0");
    EXPECT_EQ(text("counters"), QString::fromUtf8("0 stopped · 0 requests · 7 refused"));
    EXPECT_EQ(text("statusText"), "Could not start: <i>pathTooLong</i>");
    EXPECT_EQ(text("statusSymbol"), QString(QChar(0xF026)));

    for (QQuickItem* line : lines) EXPECT_EQ(line->property("textFormat").toInt(), plainText);
    for (const char* name : {"statusText", "loginError", "cliCaption", "counters"}) {
        EXPECT_EQ(item(name)->property("textFormat").toInt(), plainText) << name;
    }
    // The window grows with its content instead of cutting off the footer.
    EXPECT_GT(window->height(), quietHeight);
    QQuickItem* quit = item("quitButton");
    // The bottom edge of the button in window coordinates must not lie beyond the window's height.
    EXPECT_LE(quit->mapToScene(QPointF(0, quit->height())).y(), window->height());
}

// More than the screen can hold (a long message wraps over many lines): the
// window stops at the screen's room and its content scrolls, down to the
// counters and "Quit Companion".
TEST_F(CompanionWindowTest, ContentTallerThanTheScreenScrolls) {
    // The reason is 14 characters long, so 200 of them make 2800, which wrap over many lines.
    model->setState(CompanionModel::State::Failed, "Could not start: " + QString("a long reason ").repeated(200));
    for (int i = 0; i < 6; ++i) model->recordEvent(QString("denied: caller %1").arg(i));
    model->applyRecorded();
    settle();
    // The room depends on the screen the test runs on, so it is read from the window, and the next
    // line makes sure that the content really exceeds it.
    const int room = window->property("roomOnScreen").toInt();
    ASSERT_GT(window->property("contentHeight").toInt(), room) << "the case needs more than the screen holds";
    EXPECT_EQ(window->height(), room);
    // The view is moved through contentY, whose largest useful value is the content's height less
    // the view's own: 1500 in a view of 700 gives 800.
    QQuickItem* scroller = item("scroller");
    ASSERT_TRUE(scroller);
    EXPECT_TRUE(scroller->property("interactive").toBool());
    QQuickItem* quit = item("quitButton");
    // Shows that scrolling is needed at all; without this the check after it could pass
    // unscrolled.
    EXPECT_GT(quit->mapToScene(QPointF(0, quit->height())).y(), window->height()) << "below the fold at first";
    // Scrolled to its end, the view shows its last line whole.
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
    settle();
    EXPECT_LE(quit->mapToScene(QPointF(0, quit->height())).y(), window->height()) << "scrolling reaches it";
    // With the upper edge inside as well, the button is visible as a whole and has not been
    // scrolled past.
    EXPECT_GE(quit->mapToScene(QPointF(0, 0)).y(), 0);
}

TEST_F(CompanionWindowTest, LoginSwitchShowsTheRealStateAfterAFailure) {
    fs::create_directories(paths.configHome);
    // A plain file where the folder belongs makes its creation fail with "Not a directory", even
    // for root, whom missing permissions would not stop.
    std::ofstream(paths.configHome / "autostart") << "in the way";

    click("loginSwitch");
    EXPECT_FALSE(item("loginSwitch")->property("checked").toBool()) << "the switch follows the file, not the click";
    EXPECT_TRUE(item("loginError")->isVisible());
    EXPECT_EQ(text("loginError").toStdString(),
              "Could not create " + (paths.configHome / "autostart").string() + ": Not a directory.");

    // With the obstacle gone, one click has to turn the switch on and also clear the old error.
    fs::remove(paths.configHome / "autostart");
    click("loginSwitch");
    EXPECT_TRUE(item("loginSwitch")->property("checked").toBool());
    EXPECT_FALSE(item("loginError")->isVisible());
    EXPECT_TRUE(model->launchAtLogin());

    click("loginSwitch");
    EXPECT_FALSE(model->launchAtLogin());
    EXPECT_FALSE(item("loginSwitch")->property("checked").toBool());
}

TEST_F(CompanionWindowTest, InstallButtonShowsTheOutcomeUnderIt) {
    // The tool is put in place before the install, as in the other tests that install it.
    testing::writeExecutable(paths.tool);
    click("installButton");
    EXPECT_EQ(text("cliCaption").toStdString(),
              "Installed at " + (paths.binDirectory / "lanternfig").string() +
                  ". Try `lanternfig list` in a new terminal.");
    // is_symlink looks at the entry itself and does not follow it, so a copied file would fail
    // here.
    EXPECT_TRUE(fs::is_symlink(paths.binDirectory / "lanternfig"));
}

// Pictures of the window in its three states for people to look at, written
// to build/artifacts. Needs a real X server (the suite runs it under Xvfb),
// and runs under the window manager LANTERNFIG_TEST_WM names, if any.
class CompanionWindowScreenshot : public CompanionWindowTest {
protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp at once, before the base class has made a window. TearDown runs
        // all the same and copes, since resetting an empty pointer does nothing.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "screenshots need an X server";
        if (manager.missing()) GTEST_SKIP() << manager.name().constData() << " is not installed";
        CompanionWindowTest::SetUp();
    }
    void TearDown() override {
        // The window goes before the theme it was created with. Members of this class are
        // destroyed before those of the base, so without this order the theme and the manager
        // would be gone while the window still existed.
        CompanionWindowTest::TearDown();
        followed.reset();
    }

    // Everything the window can show at once: the longest it gets.
    void fillEveryPart() {
        testing::writeExecutable(paths.tool);
        model->setState(CompanionModel::State::Running);
        model->installCommandLineTool();
        // One more event than the list has lines, so it is full.
        for (int i = 0; i < 7; ++i) model->recordEvent(QString("allowed: /usr/local/bin/lanternfig-app pid %1").arg(4100 + i));
        CompanionKillResult stop;
        stop.outcome = CompanionKillResult::Outcome::terminated;
        stop.message = "Stopped.";
        stop.server = {5173, 4242, "node"};
        model->recordKill(stop);
        model->applyRecorded();
        fs::create_directories(paths.configHome);
        std::ofstream(paths.configHome / "autostart") << "in the way";  // the login switch fails and says why
        // Fails because of the file just written. The obstacle is removed only after this, so
        // later attempts are free to succeed.
        model->setLaunchAtLogin(true);
        fs::remove(paths.configHome / "autostart");
    }

    testing::TestWindowManager manager;
    std::unique_ptr<ProgramTheme> followed;

    QImage save(const char* name) {
        // A picture taken sooner could catch a switch or button halfway through its animation.
        QTest::qWait(400);  // let the controls' transitions finish
        QImage image = settle();
        fs::create_directories(LANTERNFIG_ARTIFACTS_DIR);
        const std::string file = std::string(LANTERNFIG_ARTIFACTS_DIR) + "/companion-" + name + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString(file))) << file;
        return image;
    }
};

// The window is as tall as everything it shows, in a dark and in a light
// theme, also once the window manager holds it to its size limits: the
// footer with the counters and "Quit Companion" is never cut off.
TEST_F(CompanionWindowScreenshot, AsTallAsItsContentInADarkAndALightTheme) {
    for (const char* id : {"mycelium", "sky-blue"}) {
        SCOPED_TRACE(id);
        // The window has to go before the model and the theme, because the assignments below
        // destroy the ones it still uses.
        window.reset();
        model = std::make_unique<CompanionModel>(paths, paths.binDirectory.string());
        followed = std::make_unique<ProgramTheme>();
        followed->setThemeId(id);
        window.reset(CompanionWindow::create(engine, model.get(), *followed));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Taken while the window shows little, so that the comparison below proves it has grown
        // with its content.
        const int quietHeight = window->height();
        fillEveryPart();
        settle();
        QQuickItem* content = item("content");
        ASSERT_TRUE(content);
        const int wanted = window->property("fittedHeight").toInt();
        EXPECT_GT(wanted, quietHeight);
        EXPECT_GE(wanted, int(content->implicitHeight()));
        // Under X11 a resize is a request that the window manager may handle later or change, so
        // the height is waited for and not read at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->height() == wanted; }, 5000))
            << "window " << window->height() << ", content wants " << wanted;
        QQuickItem* quit = item("quitButton");
        QQuickItem* counters = item("counters");
        // Both footer items are checked, as either could be the lower one.
        for (QQuickItem* footer : {quit, counters}) {
            EXPECT_LE(footer->mapToScene(QPointF(0, footer->height())).y(), window->height()) << "cut off";
        }
        EXPECT_FALSE(item("scroller")->property("interactive").toBool()) << "room enough: nothing to scroll";

        // The window follows its theme, now and when it changes.
        auto* environment = ThemeEnvironment::forWindow(window.get());
        EXPECT_EQ(environment->themeId(), id);
        QImage image = save((std::string("full-") + id).c_str());
        // A point just inside the corner shows plain background. Its lightness has to fall on the
        // same side of one half as the theme's own answer.
        const QColor corner = image.pixelColor(3, 3);
        EXPECT_EQ(corner.lightnessF() > 0.5, environment->isLight()) << corner.name().toStdString();
        // Switches to the other of the two themes and expects the open window to follow without
        // being created again. The id is wrapped in a string because comparing two char pointers
        // would compare addresses.
        followed->setThemeId(std::string(id) == "sky-blue" ? "mycelium" : "sky-blue");
        EXPECT_NE(environment->themeId(), id);
    }
}

TEST_F(CompanionWindowScreenshot, RunningStartingAndFailed) {
    QImage starting = save("starting");
    // The window is 460 wide in logical pixels and the picture is in device pixels: a ratio of 2
    // gives 920.
    EXPECT_EQ(starting.width(), static_cast<int>(460 * window->effectiveDevicePixelRatio()));

    // The product glyph is drawn in the accent colour with the glow around it.
    QQuickItem* glyph = item("productGlyph");
    ASSERT_TRUE(glyph);
    const qreal ratio = window->effectiveDevicePixelRatio();
    // The same conversion for the glyph's centre, as the pixels are looked up in the picture.
    const QPointF centre = glyph->mapToScene(QPointF(glyph->width() / 2, glyph->height() / 2)) * ratio;
    // Glyph pixels are near the accent; glow pixels are tinted towards it
    // although no glyph pixel lies within 3 pixels of them.
    const QColor background = starting.pixelColor(2, 2);
    // The scan covers 29 pixels to each side of the centre, a square of 59 by 59. With the
    // neighbours looked at below it reads up to 32 pixels away, which must still lie within the
    // picture.
    const int reach = 29;
    auto at = [&](int dx, int dy) { return starting.pixelColor(int(centre.x()) + dx, int(centre.y()) + dy); };
    // Looser than the accent test below, so that the softened edges of the glyph also count as
    // glyph and are not taken for glow.
    auto isGlyph = [&](int dx, int dy) { QColor c = at(dx, dy); return c.green() > 128 && c.blue() > 128; };
    int accentPixels = 0, glowPixels = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            QColor c = at(dx, dy);
            if (c.red() < 40 && c.green() > 220 && c.blue() > 220) ++accentPixels;
            // A pixel has to be more than 8 levels above the background in both green and blue:
            // over a green of 20, 28 is skipped and 29 goes on. This keeps slight differences in
            // the background out of the glow.
            if (c.green() <= background.green() + 8 || c.blue() <= background.blue() + 8) continue;
            bool nearGlyph = false;
            // Looks at the 7 by 7 block around the pixel and stops at the first glyph pixel. The
            // block includes the pixel itself, so the glyph never counts as its own glow.
            for (int y = dy - 3; y <= dy + 3 && !nearGlyph; ++y)
                for (int x = dx - 3; x <= dx + 3 && !nearGlyph; ++x) nearGlyph = isGlyph(x, y);
            if (!nearGlyph) ++glowPixels;
        }
    }
    EXPECT_GT(accentPixels, 40);
    EXPECT_GT(glowPixels, 15) << "the glow reaches past the glyph";

    testing::writeExecutable(paths.tool);
    model->setState(CompanionModel::State::Running);
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->launchAtLogin()) << model->loginError().toStdString();
    model->installCommandLineTool();
    model->recordEvent("allowed: /usr/local/bin/lanternfig-app pid 4100");
    model->recordEvent("denied: the calling process is not the Lanternfig app (/usr/bin/python3 pid 4188)");
    model->recordEvent("allowed: /usr/local/bin/lanternfig-app pid 4100");
    CompanionKillResult stop;
    stop.outcome = CompanionKillResult::Outcome::terminated;
    stop.message = "Stopped node (pid 4242). Port 5173 is free.";
    // Port, process id and name, in the order that the message above confirms.
    stop.server = {5173, 4242, "node"};
    model->recordKill(stop);
    model->applyRecorded();
    save("running");

    // Same order as before: the window first, then the model it points at.
    window.reset();
    model = std::make_unique<CompanionModel>(paths, "");
    window.reset(CompanionWindow::create(engine, model.get(), Themes::defaultTheme()));
    window->show();
    // Set after the window is shown, so the change has to reach it through its bindings; save()
    // waits for that before it takes the picture.
    model->setState(CompanionModel::State::Failed, "Another Companion is already running.");
    save("failed");
}

}  // namespace
}  // namespace lanternfig
