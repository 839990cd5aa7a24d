// The Phone tab's model over a real sync controller and sync host on the
// in-process hub, with a scripted phone on the other end: each status row,
// pairing through the tab's buttons from "Add phone…" to paired, refused and
// timed out, the removal question, sharing and tunnels, and the refresh that
// runs only while the tab is visible.
#include "Sync/SyncControllerRig.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "IsolatedName.h"
#include "SettingsWindow/PhoneTabModel.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using PhoneTab::Action;
using testing::pumpUntil;
using testing::iso;

// Joins the sync rig, which supplies the settings, keyring, clock, scheduler and phones used
// below, with a tab over a controller. The tests declare the controller before the tab, so the
// tab, which is built on it, is destroyed first.
class PhoneTabModels : public ::testing::Test, protected testing::SyncControllerRig {
protected:
    // The tab gets its servers through a callback into this fixture and its time from the rig's
    // clock. A test therefore changes what the tab sees by assigning `servers` or advancing the
    // clock, and calls tick() where the texts must follow the time.
    std::unique_ptr<PhoneTabModel> makeTab(SyncController& controller) {
        return std::make_unique<PhoneTabModel>(controller, [this] { return servers; }, clock.function());
    }
    // The tab takes its actions as plain ints, so the enum is converted here once.
    static void act(PhoneTabModel& tab, Action action) { tab.act(static_cast<int>(action)); }

    // Empty unless a test fills it. The callback reads it when called, not when the tab is made.
    std::vector<Server> servers;
};

// Each case arranges one condition, builds a fresh controller and tab, and compares the status
// sentence, the placeholder and the detail lines.
TEST_F(PhoneTabModels, StatusRowsForOffALockedKeyringRefusedListeningRunningAndAnUnreachablePhone) {
    const std::string notListening = "Not listening: sync starts when you add a phone.";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool start;
        std::string status;  // a prefix of the status sentence
        std::string placeholder;
        std::vector<std::string> firstLines;  // of the details, a prefix of each
        bool launchedWithRemoteAccessOff = false;
    };
    const Case cases[] = {
        {"off", [] {}, false, "", notListening, {}},
        // What the keyring said stands in the details, below why sync does not listen.
        {"keyring locked", [this] { secrets->setUnavailable("locked collection"); }, true,
         "The keyring is locked: unlock it and sync starts. Trying again shortly.", notListening,
         {"keyring: locked collection"}},
        {"listening refused", [this] { refuseListening = true; }, true, "Couldn't listen on the local network: ",
         notListening, {}},
        {"running", [] {}, true, "", "", {"identity: this computer is "}},
        {"remote access off with a phone paired", [this] { pairedPhone(); }, false,
         "Remote access is off, so your paired phone can't reach this computer. Press \u201cAdd phone\u2026\u201d "
         "to turn it on again.",
         notListening, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so what an earlier one left is undone first: the locked
        // keyring, the refused listening and the file of paired phones. Without this the keyring
        // locked in the second case would still be locked in the third.
        secrets->setUnavailable(std::nullopt);
        refuseListening = false;
        std::filesystem::remove(folder.path() / "trusted-devices.json");
        // Runs before the controller is made, so the condition already holds when the controller
        // starts up.
        c.arrange();
        auto controller = makeController();
        auto tab = makeTab(*controller);
        if (c.start) {
            controller->start();
            // Waits for any state but off, since with a locked keyring or refused listening a wait
            // for running would not end well.
            ASSERT_TRUE(pumpUntil([&] { return controller->state() != SyncController::State::off; }));
        }
        if (c.launchedWithRemoteAccessOff) {
            controller->launchWithoutRemoteAccess();
            // The sentence about the paired phone arrives through the event loop, not within the
            // launch call.
            ASSERT_TRUE(pumpUntil([&] { return !tab->statusText().isEmpty(); }));
        }
        tab->tick();
        // Only the start is compared, as what follows may vary. An empty prefix matches any text,
        // so the next check is the one that shows there is no status at all in the cases that
        // expect none.
        EXPECT_EQ(tab->statusText().toStdString().substr(0, c.status.size()), c.status);
        EXPECT_EQ(tab->statusText().isEmpty(), c.status.empty());
        EXPECT_EQ(tab->detailPlaceholder().toStdString(), c.placeholder);
        // Running: the transport's identity line is the first detail.
        ASSERT_EQ(static_cast<std::size_t>(tab->detailLines().size()), c.firstLines.size());
        // The sizes were asserted equal above, which keeps the index inside both lists.
        for (std::size_t i = 0; i < c.firstLines.size(); ++i) {
            EXPECT_TRUE(tab->detailLines()[static_cast<int>(i)].toStdString().starts_with(c.firstLines[i]));
        }
        // Refused listening has its own status sentence and does not count as the network being
        // denied.
        EXPECT_FALSE(tab->networkDenied());
    }
}

// Follows one pairing through its phases: none, waiting, verify, waitingForPeer, paired, and back
// to none on Done. Both sides must accept the code before the phone is listed.
TEST_F(PhoneTabModels, ANewPhoneIsPairedThroughTheTabsButtons) {
    auto controller = makeController();
    auto tab = makeTab(*controller);
    EXPECT_EQ(tab->phase(), "none");
    act(*tab, Action::codesMatch);  // not offered now: nothing happens
    act(*tab, Action::addPhone);
    // Adding a phone also turns remote access on; the test has not set it before.
    EXPECT_TRUE(settings.remoteAccessEnabled());
    // Waits for the countdown as well as the phase, since the checks below need both.
    ASSERT_TRUE(pumpUntil([&] { return tab->phase() == "waiting" && !tab->pairingCountdown().isEmpty(); }));
    EXPECT_EQ(tab->pairingText().toStdString(),
              "On your phone, open Lanternfig and choose \u201c" + iso("Ada's computer") + "\u201d.");
    EXPECT_EQ(tab->pairingCountdown(), "The pairing window closes in 2:00.");
    // 15 seconds off 2:00 leave 1:45. The text is read again only after tick().
    clock.advance(15);
    tab->tick();
    EXPECT_EQ(tab->pairingCountdown(), "The pairing window closes in 1:45.");

    // The condition tells the helper when the tab has reached the code. The assertion after it
    // stops the test if that did not happen, before the code is read.
    auto phone = answeringPhone(*controller, "Bea's phone", [&] { return tab->phase() == "verify"; });
    ASSERT_EQ(tab->phase(), "verify");
    EXPECT_EQ(tab->code().toStdString(), phone->code);
    EXPECT_EQ(tab->pairingText().toStdString(), "Does " + iso("Bea's phone") + " show this code?");

    // Accepting here is only half of it: the tab waits for the phone and keeps showing the code,
    // so it can still be compared there.
    act(*tab, Action::codesMatch);
    ASSERT_TRUE(pumpUntil([&] { return tab->phase() == "waitingForPeer"; }));
    EXPECT_EQ(tab->code().toStdString(), phone->code);
    phone->decide(true);
    ASSERT_TRUE(pumpUntil([&] { return tab->phase() == "paired" && tab->phones().size() == 1; }));
    EXPECT_EQ(tab->pairingText().toStdString(), iso("Bea's phone") + " is paired.");
    EXPECT_TRUE(tab->pairingCountdown().isEmpty());
    EXPECT_EQ(tab->phoneList().front().name, iso("Bea's phone"));
    EXPECT_TRUE(tab->phoneList().front().active);

    // Still shown after the window's timer has fired, until Done.
    ASSERT_TRUE(scheduler->fire(SyncController::pairingWindow));
    // The condition is never true, so this simply runs the event loop for a second, giving a late
    // change of phase time to show itself.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(tab->phase(), "paired");
    act(*tab, Action::done);
    EXPECT_EQ(tab->phase(), "none");
}

// Covers the three ways a pairing ends without a phone: the codes differ, nobody answers, or the
// user cancels.
TEST_F(PhoneTabModels, RefusedCodesSayWhyAndAnUnansweredWindowTimesOut) {
    auto controller = makeController();
    auto tab = makeTab(*controller);
    act(*tab, Action::addPhone);
    ASSERT_TRUE(pumpUntil([&] { return tab->phase() == "waiting"; }));
    auto phone = answeringPhone(*controller, "Bea's phone", [&] { return tab->phase() == "verify"; });
    ASSERT_EQ(tab->phase(), "verify");
    act(*tab, Action::codesDiffer);
    ASSERT_TRUE(pumpUntil([&] { return tab->phase() == "rejected"; }));
    EXPECT_FALSE(tab->pairingText().isEmpty());
    EXPECT_EQ(tab->pairingTone(), "warning");
    EXPECT_TRUE(controller->phones().empty());

    act(*tab, Action::tryAgain);
    ASSERT_TRUE(pumpUntil([&] { return tab->phase() == "waiting"; }));
    // The new window must have its timer before the test can fire it. Waiting for exactly one live
    // timer also makes sure none is left from the refused pairing.
    ASSERT_TRUE(pumpUntil([&] { return scheduler->live() == 1; }));
    // Fired by hand, in place of waiting out the two minutes.
    ASSERT_TRUE(scheduler->fire(SyncController::pairingWindow));
    ASSERT_TRUE(pumpUntil([&] { return tab->phase() == "expired"; }));
    EXPECT_EQ(tab->pairingText(), "Pairing timed out.");
    EXPECT_TRUE(tab->pairingCountdown().isEmpty());

    // Cancel while waiting clears the section at once.
    act(*tab, Action::tryAgain);
    ASSERT_TRUE(pumpUntil([&] { return tab->phase() == "waiting"; }));
    act(*tab, Action::cancel);
    EXPECT_EQ(tab->phase(), "none");
}

// A phone goes from active to revoked to forgotten, and each call works only in its own state:
// askToRemove on an active phone, forget on a revoked one.
TEST_F(PhoneTabModels, RemovingAPhoneAsksFirstAndARevokedOneCanBeForgotten) {
    auto phone = pairedPhone();
    auto controller = makeController();
    auto tab = makeTab(*controller);
    startRunning(*controller);
    ASSERT_TRUE(pumpUntil([&] { return tab->phones().size() == 1; }));

    tab->forget(0);  // an active phone is never forgotten unasked
    tab->askToRemove(0);
    EXPECT_TRUE(tab->removing());
    EXPECT_EQ(tab->removalTitle().toStdString(), "Remove " + iso("Ada's phone") + "?");
    tab->cancelRemoval();
    EXPECT_FALSE(tab->removing());
    // A removal wrongly sent despite the cancel would arrive through the event loop, so it gets a
    // second to show up before the phone is checked.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_TRUE(tab->phoneList().front().active);

    tab->askToRemove(0);
    tab->confirmRemoval();
    EXPECT_FALSE(tab->removing());
    // The question closes at once, but the removal itself lands later. The revoked phone keeps its
    // row, so front() still has an entry to read.
    ASSERT_TRUE(pumpUntil([&] { return !tab->phoneList().front().active; }));
    EXPECT_EQ(tab->phoneList().front().statusLine, "Access removed just now");
    tab->askToRemove(0);  // revoked: nothing to ask
    EXPECT_FALSE(tab->removing());
    tab->forget(0);
    ASSERT_TRUE(pumpUntil([&] { return tab->phones().isEmpty(); }));
}

// Without a sync host (remote access off at launch, or on while a locked
// keyring keeps sync from starting) the paired phone is listed all the same,
// and can be removed and forgotten from the tab.
TEST_F(PhoneTabModels, WithoutSyncRunningThePairedPhoneIsListedAndCanBeRemoved) {
    struct Case {
        const char* name;
        bool remoteAccess;
    };
    for (const Case& c : {Case{"remote access off", false}, Case{"remote access on, the keyring locked", true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.path() / "trusted-devices.json");
        // The keyring is open while the phone is paired; the second case locks it only afterwards,
        // for the controller's start.
        secrets->setUnavailable(std::nullopt);
        auto phone = pairedPhone();
        // Set before the controller is made, so that it meets the setting as it would at launch.
        settings.setRemoteAccessEnabled(c.remoteAccess);
        auto controller = makeController();
        auto tab = makeTab(*controller);
        // Two roads to a controller without a host: a launch that fails on the locked keyring, and
        // a launch that does not try to start sync.
        if (c.remoteAccess) {
            secrets->setUnavailable("locked collection");
            controller->startAtLaunch();
            ASSERT_TRUE(pumpUntil([&] { return controller->state() == SyncController::State::failed; }));
        } else {
            controller->launchWithoutRemoteAccess();
        }
        tab->setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return tab->phones().size() == 1; }));
        EXPECT_EQ(tab->phoneList().front().name, iso("Ada's phone"));
        EXPECT_TRUE(tab->phoneList().front().active);

        tab->askToRemove(0);
        ASSERT_TRUE(tab->removing());
        tab->confirmRemoval();
        ASSERT_TRUE(pumpUntil([&] { return !tab->phoneList().front().active; }));
        EXPECT_EQ(tab->phoneList().front().statusLine, "Access removed just now");
        // With remote access off, the status sentence is there for a paired phone that cannot
        // connect. Once its access is removed there is no such phone, and the sentence goes.
        if (!c.remoteAccess) EXPECT_TRUE(tab->statusText().isEmpty()) << "no paired phone is left out of reach";
        tab->forget(0);
        ASSERT_TRUE(pumpUntil([&] { return tab->phones().isEmpty(); }));
        // Listing, removing and forgetting all happened without a host being created along the
        // way.
        EXPECT_FALSE(controller->hasHost());
        tab->setVisible(false);
    }
}

// Runs sharing from the switch to the tunnel: the tab stores the choice, the phone asks for the
// server, and the tab shows the open tunnel with its time left.
TEST_F(PhoneTabModels, SharingAServerLetsAPhoneOpenATunnelThatTheTabListsAndEnds) {
    Server vite = testing::ofThisUser(testing::makeServer(5173, 11, "node"));
    vite.provider = testing::makeProvider("Vite");
    Server everywhere = testing::makeServer(testing::makeEndpoint(8080, Scheme::http, {"0.0.0.0"}),
                                            testing::makeProcess(14, "python3"));
    // Filled before the tab is made, because the candidates are read right after without a tick.
    servers = {everywhere, vite};
    auto phone = pairedPhone();
    auto controller = makeController();
    auto tab = makeTab(*controller);
    // Only vite is offered, though it stands second in `servers`. The index given to setShared
    // counts candidates, so 0 means vite here.
    ASSERT_EQ(tab->candidates().size(), 1);
    EXPECT_EQ(tab->candidateList().front().title, iso("Vite") + " on :5173");
    EXPECT_FALSE(tab->candidates().front().toMap().value("shared").toBool());
    tab->setShared(0, true);
    // The key holds the port and the process name "node", not the title "Vite" that the tab shows.
    EXPECT_EQ(settings.sharedServers(), (std::set<SharedServerKey>{{5173, "node"}}));
    EXPECT_TRUE(tab->candidates().front().toMap().value("shared").toBool());

    startRunning(*controller);
    controller->publish(servers, true);
    // The phone greets and takes its snapshot before it asks for the tunnel by vite's id.
    phone->hello();
    (void)phone->snapshot();
    phone->sendTunnelRequest(phone->tunnelRequest(vite.id));
    ASSERT_TRUE(phone->tunnelReply().granted);
    ASSERT_TRUE(pumpUntil([&] { return tab->tunnels().size() == 1; }));
    EXPECT_EQ(tab->tunnelList().front().title, iso("Ada's phone") + " is viewing :5173");
    EXPECT_EQ(tab->tunnelCountdowns(), QStringList{"30:00"});
    // 30:00 is 1800 seconds; less 61 that leaves 1739, shown as 28:59.
    clock.advance(61);
    tab->tick();
    EXPECT_EQ(tab->tunnelCountdowns(), QStringList{"28:59"});

    // Stopping ends the tunnel and leaves the switch on.
    tab->stopSharing();
    ASSERT_TRUE(pumpUntil([&] { return tab->tunnels().isEmpty(); }));
    EXPECT_TRUE(tab->candidates().front().toMap().value("shared").toBool());
    // Turning the switch off is what removes the stored key.
    tab->setShared(0, false);
    EXPECT_TRUE(settings.sharedServers().empty());
}

TEST_F(PhoneTabModels, RefreshesOnlyWhileVisibleAndShowsTheNetworkRefusal) {
    auto controller = makeController();
    auto tab = makeTab(*controller);
    EXPECT_FALSE(tab->refreshing());
    tab->setVisible(true);
    EXPECT_TRUE(tab->refreshing());
    tab->setVisible(false);
    EXPECT_FALSE(tab->refreshing());

    // The link the controller built, found through the hub's maker.
    startRunning(*controller);
    // Read after startRunning, since the link exists only once the controller has built it.
    testing::HubLink* link = lastLink;
    ASSERT_TRUE(link);
    link->deny();
    // The tab is hidden and not refreshing, so it has not yet noticed the denial.
    EXPECT_FALSE(tab->networkDenied());
    tab->setVisible(true);  // shown: read at once
    EXPECT_TRUE(tab->networkDenied());
    EXPECT_EQ(tab->networkDeniedText().toStdString(), PhoneTab::networkDenied);
}

}  // namespace
}  // namespace lanternfig
