// Pictures of the rows and the empty state under a real X server (Xvfb),
// in the floating panel's rich tier, written to build/artifacts/.
#include <QDir>
#include <QGuiApplication>

#include "DesktopServices.h"
#include "RowFixtures.h"
#include "Rows/ServerRow.h"
#include "testing/QuickFixture.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using namespace rowtests;


// Puts rows built in C++ into a real window and saves what it shows: makeRows fills the list,
// shoot loads it through rowListView and writes the picture. The window's list holds bare pointers
// to the rows, so a window has to go before the rows it shows.
class RowScreenshot : public testing::QuickFixture {
protected:
    void SetUp() override {
        // A skip here leaves the test body unrun, but TearDown still runs, with no rows made.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "screenshots need an X server (xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
    }
    void TearDown() override {
        // The window belongs to the base class and would outlive rows, a member of this one, so it
        // is dropped here while the rows its delegates point at still exist.
        window.reset();
        rows.clear();
    }
    static QString artifact(const QString& name) { return QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/") + name; }

    void makeRows() {
        auto actions = ServerActions::make({std::make_shared<FakeOpener>(), std::make_shared<FakeClipboard>(), nullptr,
                                            {}, [](const Server&) {}, true});
        Server fresh = webServer();
        Server guessed = makeServer(3000, "python3", makeProvider("Flask", Confidence::weak), "http://192.168.1.20:3000",
                                    {"0.0.0.0"});
        guessed.pageTitle = "Inventory API";
        Server expanded = webServer();
        expanded.process.workingDirectory = "/home/ada/projects/shop";
        // Far too long for one line of the 460 pixels a row gets. It belongs to the row at index
        // 2, the one that is expanded and has its command line turned on below.
        expanded.process.commandLine = std::vector<std::string>{
            "node", "/home/ada/projects/shop/node_modules/.bin/vite", "--host", "127.0.0.1", "--port", "5173",
            "--config", "/home/ada/projects/shop/config/vite.config.development.local.ts", "--strictPort",
            "--clearScreen", "false", "--logLevel", "info", "--mode", "development"};
        Server longTitle = plainTcp();
        // The tags in the name let the picture tell whether it is drawn as plain text or taken as
        // markup.
        longTitle.provider = makeProvider(
            "A server whose name is far too long to fit on one line of the panel <b>bold?</b>", Confidence::strong, 0.62);
        // The order here fixes the indices used below and in shoot: 0 is fresh, 1 is the guessed
        // server that gets the pointer, 2 is expanded and 3 has the long title.
        for (Server* server : {&fresh, &guessed, &expanded, &longTitle}) {
            rows.push_back(std::make_unique<ServerRow>(*server, actions));
        }
        rows[0]->setFresh(true);
        rows[2]->setExpanded(true);
        rows[2]->setShowCommandLine(true);
    }
    // A load that fails gives a null image, which the callers' isNull checks turn into a failure.
    // A save that fails is reported here, and the image is still returned.
    QImage shoot(bool cards, const QString& name, const char* themeId = "mycelium") {
        if (!load(rowListView, {{"rows", rowList(rows)}, {"cards", cards}, {"themed", true}, {"themeId", themeId}}))
            return {};
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The second row under the pointer.
        hover(item("row1"));
        QTest::qWait(900);  // the hover and fresh animations run to their end
        QImage image = settle();
        EXPECT_TRUE(image.save(artifact(name)));
        return image;
    }

    std::vector<std::unique_ptr<ServerRow>> rows;
};

TEST_F(RowScreenshot, CompactAndCardRows) {
    makeRows();
    EXPECT_FALSE(shoot(false, "rows-compact.png").isNull());
    // Only the window is made anew; the same row objects go into the next picture.
    window.reset();
    EXPECT_FALSE(shoot(true, "rows-cards.png").isNull());
    // A light theme too: every text must stay readable on it.
    window.reset();
    EXPECT_FALSE(shoot(false, "rows-compact-light.png", "sky-blue").isNull());
}

// The answers to Copy and to an Open that found no browser, as the user sees them.
TEST_F(RowScreenshot, ACopiedRowAndAFailedOpen) {
    testing::TemporaryFolder empty;
    // The real opener runs with a PATH that holds no programs, so Open finds nothing to start.
    // Declared after the folder, this is destroyed before it.
    testing::ScopedEnvironment path("PATH", empty.path().string());
    auto actions = ServerActions::make({std::make_shared<DesktopUrlOpener>(), std::make_shared<FakeClipboard>(),
                                        nullptr, {}, [](const Server&) {}, true});
    for (const auto& [cards, name, themeId] : {std::tuple{false, "rows-answers-compact.png", "mycelium"},
                                              std::tuple{true, "rows-answers-cards.png", "mycelium"},
                                              std::tuple{false, "rows-answers-compact-light.png", "sky-blue"}}) {
        // New rows for each picture, so no copied mark or failure carries over from the one
        // before.
        window.reset();
        rows.clear();
        rows.push_back(std::make_unique<ServerRow>(webServer(), actions));
        rows.push_back(std::make_unique<ServerRow>(plainTcp(), actions));
        ASSERT_TRUE(load(rowListView, {{"rows", rowList(rows)}, {"cards", cards}, {"themed", true}, {"themeId", themeId}}));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        rows[0]->open();
        rows[1]->copy();
        // The failure may come well after the call, so it is waited for; the copied mark does not
        // last, so it is checked after the waits, right before the shot.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rows[0]->openFailure().isEmpty(); }, 20000));
        QTest::qWait(300);
        ASSERT_TRUE(rows[1]->copied()) << "shot while the confirmation shows";
        EXPECT_TRUE(settle().save(artifact(name)));
    }
}

TEST_F(RowScreenshot, EmptyState) {
    ASSERT_TRUE(load(R"(
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0
Window {
    id: root
    width: 380; height: 260
    readonly property ThemeEnvironment env: Style.environment(root)
    color: env.bgBottom
    ThemedBackground { anchors.fill: parent }
    EmptyStateView { anchors.fill: parent; hiddenCount: 3 }
}
)"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(200);
    EXPECT_TRUE(settle().save(artifact("empty-state.png")));
}

}  // namespace
}  // namespace lanternfig
