// The Phone tab in the real settings window, offscreen, over a real sync
// controller and host on the in-process hub: it refreshes only while it is
// the shown tab, Return answers "Codes match" while a code is shown, every
// text is plain and whole (a phone named like markup shows as typed), and
// the removal question is answered from its buttons.
#include "Sync/SyncControllerRig.h"

#include "IsolatedName.h"
#include "SettingsWindowFixture.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using PhoneTab::Action;
using testing::pumpUntil;
using testing::iso;

// Joins the settings window fixture to the sync rig, so that a test can act on either side and
// watch the other. Tests drive the tab through its model, through key presses or through its QML
// items, while scripted phones answer over the hub. Results arrive through the event loop: a test
// pumps until a phase or list changes, and settles before it reads the window's items.
class PhoneTabView : public settingswindowtests::SettingsWindowFixture, protected testing::SyncControllerRig {
protected:
    // The order matters: the coordinator's tab model was given a raw pointer to the controller, so
    // it must go first.
    void TearDown() override {
        coordinator.reset();
        controller.reset();
        SettingsWindowFixture::TearDown();
    }
    // The controller and the sources must exist before open(), which builds the window from them.
    // The server list is read through the lambda at each call, so later changes to it are seen
    // too.
    void openWithSync() {
        controller = makeController();
        phoneSources = {controller.get(), [this] { return servers; }, clock.function()};
        open();
    }
    // The model goes away with the window, so a pointer kept across a close needs a QPointer.
    PhoneTabModel* tab() { return coordinator->model()->phone(); }
    // A phone named `name` answers the open window; the tab shows the code.
    std::unique_ptr<testing::ScriptedPhone> pairingShowsCode(const std::string& name) {
        tab()->act(static_cast<int>(Action::addPhone));
        // The pairing window must be open before the phone is made to answer it.
        EXPECT_TRUE(pumpUntil([&] { return tab()->phase() == "waiting"; }));
        // The predicate ties the phone's progress to what the tab shows, not just to the
        // controller's state.
        auto phone = answeringPhone(*controller, name, [this] { return tab()->phase() == "verify"; });
        settle();
        // The caller has to hold on to the phone, since it still has to give its own decision.
        return phone;
    }

    std::unique_ptr<SyncController> controller;
    std::vector<Server> servers;
};

// Refreshing needs both the tab to be selected and the window to be showing. Each condition is
// switched off and on again by itself.
TEST_F(PhoneTabView, TheTabHasItsButtonAndRefreshesOnlyWhileShown) {
    openWithSync();
    ASSERT_TRUE(tab());
    EXPECT_TRUE(testing::findItem(window()->contentItem(), "tab-phone"));
    EXPECT_FALSE(tab()->refreshing());
    selectTab("phone");
    EXPECT_TRUE(tab()->visible());
    EXPECT_TRUE(tab()->refreshing());
    selectTab("privacy");
    EXPECT_FALSE(tab()->refreshing());
    selectTab("phone");
    EXPECT_TRUE(tab()->refreshing());
    window()->showMinimized();
    settle();
    EXPECT_FALSE(tab()->refreshing()) << "refreshing while minimized";
    window()->showNormal();
    settle();
    EXPECT_TRUE(tab()->refreshing());
    // Closed: the refresh stops, and the tab's model goes with the window.
    QPointer<PhoneTabModel> shown = tab();
    window()->close();
    settle();
    // Right after closing, the model may still be waiting for its deletion; what counts here is
    // that it no longer refreshes.
    EXPECT_TRUE(shown.isNull() || !shown->refreshing());
    // Runs the deletions that deleteLater has queued, so that the next check does not depend on
    // when the event loop would get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
}

TEST_F(PhoneTabView, ReturnAnswersCodesMatchWhileTheCodeIsShown) {
    openWithSync();
    selectTab("phone");
    // Nothing to answer yet: Return does nothing.
    QTest::keyClick(window(), Qt::Key_Return);
    settle();
    EXPECT_EQ(tab()->phase(), "none");
    // The name looks like markup so that the checks below fail if a text is rendered as rich text
    // or has its tags removed.
    auto phone = pairingShowsCode("<b>Bea</b>");
    // Compares the code on screen with the one the phone holds, as a user would.
    EXPECT_EQ(item("pairingCode")->property("text").toString().toStdString(), phone->code);
    QTest::keyClick(window(), Qt::Key_Return);
    // The phone has not decided yet, so confirming here must lead to waiting and not straight to
    // paired.
    ASSERT_TRUE(pumpUntil([&] { return tab()->phase() == "waitingForPeer"; }));
    phone->decide(true);
    // The phase and the list of phones need not change in the same step, so both are awaited.
    ASSERT_TRUE(pumpUntil([&] { return tab()->phase() == "paired" && tab()->phones().size() == 1; }));
    settle();
    QQuickItem* page = item("phonePage");
    EXPECT_EQ(countTexts(page, QString::fromStdString(iso("<b>Bea</b>") + " is paired.")), 1);
    EXPECT_GE(countTexts(page, QString::fromStdString(iso("<b>Bea</b>"))), 1);  // the paired list
}

TEST_F(PhoneTabView, EveryTextIsPlainAndWholeInEachPhaseWithTheLongestValues) {
    // W is among the widest letters, so 120 of them strain wrapping and eliding more than an
    // ordinary long name would.
    const std::string longName(120, 'W');
    Server web = testing::ofThisUser(testing::makeServer(5173, 11, std::string(90, 'n')));
    web.provider = testing::makeProvider("<i>" + std::string(80, 'V') + "</i>");
    servers = {web};
    openWithSync();
    selectTab("phone");
    // Opened so that the texts inside the details are checked as well.
    item("section-connection")->setProperty("open", true);
    QQuickItem* page = item("phonePage");
    // Settles first so that the layout is final, then reports each fault with the step's name and
    // goes on, so one run shows the faults of all steps.
    const auto check = [&](const char* when) {
        settle();
        for (const auto& fault : faultsOfTexts(page)) ADD_FAILURE() << when << ": " << fault;
    };
    check("off");
    auto phone = pairingShowsCode(longName);
    check("verify");
    tab()->act(static_cast<int>(Action::codesDiffer));
    ASSERT_TRUE(pumpUntil([&] { return tab()->phase() == "rejected"; }));
    check("rejected");
    for (int i = 0; i < 20; ++i) controller->refreshDiagnostics();
    tab()->tick();
    check("running");
    EXPECT_GE(countTexts(page, QString::fromStdString(iso("<i>" + std::string(80, 'V') + "</i>") + " on :5173")), 1);
}

// Walks the focus chain with the Tab key and checks at each new stop that the page has scrolled to
// show the whole control.
TEST_F(PhoneTabView, TabReachesEveryControlAndScrollsItIntoView) {
    auto phone = pairedPhone();
    for (std::uint16_t port : {5173, 5174, 5175, 5176}) {
        // The port doubles as the process id, which gives each server a process of its own.
        servers.push_back(testing::ofThisUser(testing::makeServer(port, port, "node")));
    }
    openWithSync();
    startRunning(*controller);
    selectTab("phone");
    ASSERT_TRUE(pumpUntil([&] { return tab()->phones().size() == 1; }));
    settle();
    QQuickItem* page = item("phonePage");
    QStringList reached;
    QQuickItem* last = nullptr;
    // Stops at remove-0, the last control wanted, or after 40 presses, so a broken focus chain
    // fails the checks below and does not loop for ever.
    for (int presses = 0; presses < 40 && !reached.contains("remove-0"); ++presses) {
        QTest::keyClick(window(), Qt::Key_Tab);
        settle();
        QQuickItem* focused = window()->activeFocusItem();
        // Presses that leave no focus or do not move it are skipped, and so is the tab bar, which
        // is not held to the page's visible area.
        if (!focused || focused == last || focused->objectName() == "tabBar") continue;
        last = focused;
        reached << focused->objectName();
        // Both rectangles are mapped to scene coordinates; in their own coordinates they could not
        // be compared.
        const QRectF box = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        const QRectF shown = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        EXPECT_TRUE(shown.contains(box)) << focused->objectName().toStdString() << " is out of view";
    }
    // The first and last share switches stand for the whole row of four servers.
    for (const char* control : {"pairing-0", "detailsToggle", "share-0", "share-3", "remove-0"}) {
        EXPECT_TRUE(reached.contains(control)) << control << " was never reached";
    }
}

TEST_F(PhoneTabView, TheRemovalQuestionIsAnsweredFromItsButtons) {
    auto phone = pairedPhone();
    openWithSync();
    startRunning(*controller);
    selectTab("phone");
    ASSERT_TRUE(pumpUntil([&] { return tab()->phones().size() == 1; }));
    settle();
    // Emits the button's signal directly, so the test does not depend on where the button lies or
    // whether it is scrolled into view.
    QMetaObject::invokeMethod(item("remove-0"), "clicked");
    settle();
    EXPECT_TRUE(tab()->removing());
    // Looked up as a plain QObject because a Qt Quick popup is not itself an item in the visual
    // tree.
    QObject* dialog = coordinator->window()->findChild<QObject*>("removalDialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(), "");  // the title is our own plain header
    QMetaObject::invokeMethod(dialog, "reject");  // Escape, Cancel or a click outside
    settle();
    EXPECT_FALSE(tab()->removing());
    // Dismissing the question must leave the phone's access as it was.
    EXPECT_TRUE(tab()->phoneList().front().active);

    // The question has to be asked again, because rejecting it cleared the pending removal.
    QMetaObject::invokeMethod(item("remove-0"), "clicked");
    settle();
    QObject* confirm = coordinator->window()->findChild<QObject*>("removalConfirm");
    ASSERT_TRUE(confirm);
    QMetaObject::invokeMethod(confirm, "clicked");
    // Removal is not complete when the click returns, so the row is watched until it turns
    // inactive.
    ASSERT_TRUE(pumpUntil([&] { return !tab()->phoneList().front().active; }));
    settle();
    // The removed phone keeps its row, which now offers to forget it.
    EXPECT_TRUE(item("forget-0"));
}

}  // namespace
}  // namespace lanternfig
