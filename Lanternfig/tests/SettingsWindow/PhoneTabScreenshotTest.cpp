// Pictures of the Phone tab under a real X server (Xvfb), driven through a
// real sync controller and host on the in-process hub with a scripted phone:
// each pairing phase, the paired list, sharing with an open tunnel, and each
// failure, written to build/artifacts/settings-phone-*.png.
#include "Sync/SyncControllerRig.h"

#include <QDir>
#include <QGuiApplication>

#include "SettingsWindowFixture.h"
#include "Sync/Pairing/PairingWire.h"
#include "Sync/Trust/FileTrustStore.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using PhoneTab::Action;
using testing::pumpUntil;

class PhoneTabScreenshot : public settingswindowtests::SettingsWindowFixture, protected testing::SyncControllerRig {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "screenshots need an X server (xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
    }
    void TearDown() override {
        coordinator.reset();
        controller.reset();
        SettingsWindowFixture::TearDown();
    }

    void openOn(const std::string& themeID) {
        controller = makeController();
        phoneSources = {controller.get(), [this] { return servers; }, clock.function()};
        open(R"({"theme": ")" + themeID + R"("})");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        selectTab("phone");
        ASSERT_TRUE(tab()->visible());
    }
    PhoneTabModel* tab() { return coordinator->model()->phone(); }
    void act(Action action) { tab()->act(static_cast<int>(action)); }
    void until(const QString& phase) {
        ASSERT_TRUE(pumpUntil([&] { return tab()->phase() == phase; }))
            << phase.toStdString() << " not reached; the tab shows " << tab()->phase().toStdString() << ", "
            << controller->status().message;
    }
    // Scrolls the page so that `section` is at its top (as far as it goes).
    void scrollTo(const char* section) {
        QQuickItem* page = item("phonePage");
        QQuickItem* target = item(section);
        const double most = page->property("contentHeight").toDouble() - page->height();
        page->setProperty("contentY", std::max(0.0, std::min(most, target->y())));
    }
    void openDetails() { item("section-connection")->setProperty("open", true); }

    void shoot(const QString& name) { SettingsWindowFixture::shoot("settings-phone-" + name); }

    std::unique_ptr<testing::ScriptedPhone> phoneAnswers(const std::string& name) {
        return answeringPhone(*controller, name, [this] { return tab()->phase() == "verify"; });
    }

    std::unique_ptr<SyncController> controller;
    std::vector<Server> servers;

    // Every phase of two pairings, sharing with a tunnel open, the removal
    // question and the paired list, in one theme.
    void tour(const char* theme) {
        const QString suffix = QStringLiteral("-%1").arg(theme);
        openOn(theme);
        openDetails();
        shoot("off" + suffix);

        act(Action::addPhone);
        until("waiting");
        ASSERT_TRUE(pumpUntil([&] { return !tab()->pairingCountdown().isEmpty(); }));
        shoot("waiting" + suffix);

        auto phone = phoneAnswers("Bea's phone");
        shoot("verify" + suffix);
        act(Action::codesMatch);
        until("waitingForPeer");
        shoot("waiting-for-phone" + suffix);
        phone->decide(true);
        until("paired");
        ASSERT_TRUE(pumpUntil([&] { return tab()->phones().size() == 1; }));
        shoot("paired" + suffix);

        act(Action::done);
        act(Action::addPhone);
        until("waiting");
        auto second = phoneAnswers("Cy's phone");
        act(Action::codesDiffer);
        until("rejected");
        shoot("rejected" + suffix);

        act(Action::tryAgain);
        until("waiting");
        ASSERT_TRUE(pumpUntil([&] { return scheduler->live() >= 1; }));
        ASSERT_TRUE(scheduler->fire(SyncController::pairingWindow));
        until("expired");
        shoot("expired" + suffix);

        // Sharing: one web server on loopback shared, the phone viewing it.
        Server vite = testing::ofThisUser(testing::makeServer(5173, 11, "node"));
        vite.provider = testing::makeProvider("Vite");
        Server docs = testing::ofThisUser(testing::makeServer(8000, 12, "python3"));
        servers = {vite, docs};
        tab()->serversChanged();
        tab()->setShared(0, true);
        controller->publish(servers, true);
        phone->hello();
        (void)phone->snapshot();
        phone->sendTunnelRequest(phone->tunnelRequest(vite.id));
        ASSERT_TRUE(phone->tunnelReply().granted);
        ASSERT_TRUE(pumpUntil([&] { return tab()->tunnels().size() == 1; }));
        tab()->tick();
        pumpUntil([&] { return !tab()->tunnelList().front().statsLine.empty(); }, std::chrono::seconds(3));
        scrollTo("section-sharing");
        shoot("sharing" + suffix);

        // The paired list: one active, one revoked.
        act(Action::tryAgain);
        until("waiting");
        auto third = phoneAnswers("Dee's phone");
        act(Action::codesMatch);
        until("waitingForPeer");
        third->decide(true);
        until("paired");
        ASSERT_TRUE(pumpUntil([&] { return tab()->phones().size() == 2; }));
        act(Action::done);
        tab()->askToRemove(0);
        shoot("remove-question" + suffix);
        tab()->confirmRemoval();
        ASSERT_TRUE(pumpUntil([&] { return !tab()->phoneList().empty() && !tab()->phoneList().front().active; }));
        controller->refreshDiagnostics();
        scrollTo("section-phones");
        shoot("paired-list" + suffix);
    }
};

TEST_F(PhoneTabScreenshot, EachPairingPhaseThePairedListAndATunnelInADarkTheme) { tour("mycelium"); }
TEST_F(PhoneTabScreenshot, EachPairingPhaseThePairedListAndATunnelInALightTheme) { tour("sky-blue"); }

TEST_F(PhoneTabScreenshot, EachFailureStatus) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"keyring", [this] { secrets->setUnavailable("locked collection"); }},
        {"listen-failed", [this] { refuseListening = true; }},
        {"network-denied", [] {}},
        {"remote-access-off", [this] { pairedPhone(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        secrets->setUnavailable(std::nullopt);
        refuseListening = false;
        c.arrange();
        openOn("mycelium");
        openDetails();
        if (std::string(c.name) == "remote-access-off") {
            // Launched with remote access off while the phone is paired.
            controller->launchWithoutRemoteAccess();
            ASSERT_TRUE(pumpUntil([&] { return !tab()->statusText().isEmpty(); }));
            shoot(c.name);
            // Listed, and removable, all the same.
            ASSERT_TRUE(pumpUntil([&] { return tab()->phones().size() == 1; }));
            scrollTo("section-phones");
            shoot(QString(c.name) + "-paired-list");
            coordinator.reset();
            controller.reset();
            continue;
        }
        controller->start();
        ASSERT_TRUE(pumpUntil([&] { return controller->state() != SyncController::State::off; }));
        if (std::string(c.name) == "network-denied") {
            ASSERT_EQ(controller->state(), SyncController::State::running);
            lastLink->deny();
            tab()->tick();
            ASSERT_TRUE(tab()->networkDenied());
        } else {
            ASSERT_FALSE(tab()->statusText().isEmpty());
        }
        shoot(c.name);
        coordinator.reset();
        controller.reset();
    }
}

// What the tab says when a stranger stops halfway, when a device poses
// under a paired phone's name, when the keyring refuses the pair key, and
// when a paired phone's key is gone.
TEST_F(PhoneTabScreenshot, StrangersAndTheKeyring) {
    auto known = pairedPhone();  // "Ada's phone", paired before
    auto keyless = makePhone("Bea's phone");
    FileTrustStore(folder.path() / "trusted-devices.json").add(keyless->info(), clock.now());
    openOn("mycelium");
    startRunning(*controller);
    ASSERT_TRUE(pumpUntil([&] { return tab()->phones().size() == 2; }));

    // A device commits, then breaks the steps: the window waits on.
    act(Action::addPhone);
    until("waiting");
    auto stranger = makePhone("Eve's phone");
    stranger->macID = controller->deviceID();
    stranger->commit();
    stranger->receive(SyncEnvelope::Kind::pairOffer);
    PairingWire::Reveal spoiled{stranger->session, stranger->info(), stranger->nonce,
                                stranger->agreement->publicKey()};
    spoiled.nonce[0] ^= 1;
    stranger->reveal(spoiled);
    ASSERT_TRUE(pumpUntil([&] { return !tab()->pairingCaption().isEmpty(); }));
    shoot("stranger-stopped");

    // Another device under the paired phone's name.
    auto namesake = phoneAnswers("Ada's phone");
    ASSERT_FALSE(tab()->pairingNotice().isEmpty());
    shoot("namesake");

    // The keyring will not take the key.
    secrets->setUnavailable("the default keyring is locked");
    namesake->decide(true);
    act(Action::codesMatch);
    until("rejected");
    shoot("keyring-refused-key");
    secrets->setUnavailable(std::nullopt);

    // A paired phone whose key is not in the keyring.
    act(Action::tryAgain);
    until("waiting");
    act(Action::cancel);
    tab()->tick();
    ASSERT_TRUE(pumpUntil([&] {
        const auto& rows = tab()->phoneList();
        return std::any_of(rows.begin(), rows.end(), [](const auto& row) { return !row.keyProblem.empty(); });
    }));
    scrollTo("section-phones");
    shoot("key-missing");
}

// Remote access off, so no host; the keyring locked while the user removes
// the paired phone: its record is revoked, and its row says that the key
// is still stored until the keyring opens.
TEST_F(PhoneTabScreenshot, ARemovalWhoseKeyTheLockedKeyringKept) {
    settings.setRemoteAccessEnabled(false);
    pairedPhone();  // "Ada's phone"
    openOn("mycelium");
    ASSERT_TRUE(pumpUntil([&] { return tab()->phones().size() == 1; }));
    secrets->setUnavailable("the default keyring is locked");
    tab()->askToRemove(0);
    tab()->confirmRemoval();
    ASSERT_TRUE(pumpUntil([&] {
        const auto& rows = tab()->phoneList();
        return !rows.empty() && !rows.front().active && !rows.front().keyProblem.empty();
    }));
    scrollTo("section-phones");
    shoot("key-left");
}

}  // namespace
}  // namespace lanternfig
