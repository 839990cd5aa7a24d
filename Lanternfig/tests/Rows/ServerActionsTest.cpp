// The row actions over fake browser, clipboard and stop services and a real
// settings store in memory.
#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include "RowFixtures.h"
#include "Rows/EmptyStateModel.h"
#include "Rows/ServerActions.h"
#include "Rows/ServerRow.h"
#include "Rows/UpdatedLabelModel.h"
#include "Settings/SettingsStore.h"

namespace lanternfig {
namespace {

using namespace rowtests;

// Checks what a row's actions cause by recording the calls that arrive at the services behind
// them. A test takes a ServerActions from the fixture and either calls it directly or hands it to
// a ServerRow, whose methods and context menu end in the same recorders. Those recorders belong to
// the fixture, so counts run on across several rows or action sets within one test. The label
// tests need no fixture: they drive their models with a clock variable and plain counts.
class RowActions : public ::testing::Test {
protected:
    ServerActions actions(bool canStop) {
        // The callbacks capture the fixture and the settings go in by address, so the result must
        // not outlive the test.
        return ServerActions::make({opener, clipboard, &settings, [this] { ++reapplied; },
                                    [this](const Server& server) { stopped.push_back(server.id); }, canStop});
    }

    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    SettingsStore settings{std::make_unique<MemorySettingsBackend>()};
    int reapplied = 0;
    std::vector<std::string> stopped;
};

TEST_F(RowActions, EachActionReachesItsServiceOnly) {
    ServerActions row = actions(true);
    const Server web = webServer();
    const Server plain = plainTcp();

    row.open(web, {});
    row.open(plain, {});  // no homepage: nothing
    EXPECT_EQ(opener->opened, std::vector<QString>{"http://localhost:5173"});

    row.copy(web);
    row.copy(plain);
    row.copyPort(web);
    // Each copy makes two calls, a clear and then a set, so three copies give six entries. Without
    // a homepage, the copied text is host and port with no scheme.
    const std::vector<QString> expected = {"clear", "set:http://localhost:5173", "clear", "set:localhost:5432",
                                           "clear", "set:5173"};
    EXPECT_EQ(clipboard->calls, expected);

    row.hidePort(web);
    EXPECT_TRUE(settings.listOptions().hiddenPorts.contains(5173));
    row.hideProcess(plain);
    EXPECT_TRUE(settings.listOptions().hiddenProcessNames.contains("postgres"));
    // One reapply for each of the two hides above.
    EXPECT_EQ(reapplied, 2);

    row.kill(web);
    EXPECT_EQ(stopped, std::vector<std::string>{web.id});
    EXPECT_TRUE(row.canStop);
    ServerActions unavailable = actions(false);
    // The stop callback is bound here too, so the count staying at 1 shows that canStop alone
    // holds the call back.
    unavailable.kill(web);
    EXPECT_EQ(stopped.size(), 1u);
}

TEST_F(RowActions, OnlyWebAddressesReachTheBrowser) {
    ServerActions row = actions(true);
    // All four parse, as the assertion in the loop requires, so it is open that drops the first
    // three. The last shows that upper case in the scheme or host is no obstacle: it is opened in
    // lower case.
    for (const char* address : {"ftp://localhost:21", "file:///etc/passwd", "javascript:alert(1)", "HTTPS://LOCALHOST:8443"}) {
        Server server = webServer();
        server.homepage = Url::parse(address);
        ASSERT_TRUE(server.homepage) << address;
        row.open(server, {});
    }
    EXPECT_EQ(opener->opened, std::vector<QString>{"https://localhost:8443"});
}

TEST_F(RowActions, TheRowsButtonsAndMenuCallTheActions) {
    ServerRow row(webServer(), actions(true));
    row.open();
    row.copy();
    row.stop();
    EXPECT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(clipboard->calls.size(), 2u);
    EXPECT_EQ(stopped.size(), 1u);

    std::unique_ptr<QMenu> menu(row.contextMenu());
    QStringList titles;
    for (QAction* action : menu->actions()) titles << (action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(titles, QStringList({"Open in Browser", "Copy URL", "Copy Port", "—", "Hide Port 5173",
                                   "Hide \u201Cnode\u201D Processes", "—", "Stop\u2026"}));
    // Positions count the separators too: 2 is Copy Port, 4 is Hide Port 5173 and 7 is Stop.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(clipboard->calls.back(), "set:5173");
    menu->actions().at(4)->trigger();
    EXPECT_TRUE(settings.listOptions().hiddenPorts.contains(5173));
    menu->actions().at(7)->trigger();
    EXPECT_EQ(stopped.size(), 2u);

    // Without the Companion the row offers no stop, and asking does nothing.
    ServerRow quiet(webServer(), actions(false));
    quiet.stop();
    EXPECT_EQ(stopped.size(), 2u);
    std::unique_ptr<QMenu> shorter(quiet.contextMenu());
    // The eight entries above less Stop and the separator before it.
    EXPECT_EQ(shorter->actions().size(), 6);
    EXPECT_EQ(shorter->actions().back()->text(), "Hide \u201Cnode\u201D Processes");
}

TEST_F(RowActions, AnAmpersandInAProcessNameIsShownNotTakenForAnAccelerator) {
    Server server = plainTcp();
    server.process.name = "R&D tool";
    ServerRow row(server, actions(false));
    std::unique_ptr<QMenu> menu(row.contextMenu());
    // Qt menus take a single ampersand as the mark of a shortcut letter and draw a doubled one as
    // one character. With no Stop, the hide entry comes last.
    EXPECT_EQ(menu->actions().back()->text(), "Hide \u201CR&&D tool\u201D Processes");
}

TEST(RowLabels, TheUpdatedLabelTicksEverySecondWithoutAScan) {
    Timestamp now = Timestamp::fromSeconds(5000);
    // The clock reads the local variable by reference, so assigning to it moves the model's time.
    UpdatedLabelModel label([&] { return now; });
    EXPECT_EQ(label.text(), "");
    EXPECT_FALSE(label.ticking());
    label.setDate(now - 3);
    EXPECT_EQ(label.text(), "Updated just now");
    EXPECT_TRUE(label.ticking());
    // The date stays at 4997: the clock at 5004 gives 7s, and at 5064 the 67 seconds show as 1m.
    now = now + 4;
    label.tick();
    EXPECT_EQ(label.text(), "Updated 7s ago");
    now = now + 60;
    label.tick();
    EXPECT_EQ(label.text(), "Updated 1m ago");
}

TEST(RowLabels, EmptyStateTextsAndItsButton) {
    EmptyStateModel empty;
    EXPECT_EQ(empty.title(), "No local servers right now");
    EXPECT_EQ(empty.message(),
              "Start one (npm run dev, python3 -m http.server\u2026) and it appears here within a few seconds.");
    // One model takes all the counts in turn; zero gives an empty text and no button.
    const std::pair<int, const char*> rows[] = {{0, ""}, {1, "1 hidden by your settings"}, {12, "12 hidden by your settings"}};
    for (const auto& [count, text] : rows) {
        empty.setHiddenCount(count);
        EXPECT_EQ(empty.showsHiddenButton(), count >= 1);
        EXPECT_EQ(empty.hiddenButtonText(), text);
    }
}

}  // namespace
}  // namespace lanternfig
