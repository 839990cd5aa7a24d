// The sync controller against a real sync host over the in-process hub: an
// in-memory keyring that can play a locked one, a Companion that answers
// from a script, a notifier that records, and a scheduler the test fires.
// Qt's `emit` macro set aside for asio's member of that name.
#pragma push_macro("emit")
#undef emit
#include "Sync/SyncCoreHeaders.h"
#include "Sync/Host/ScriptedPhone.h"
#include "Sync/Transport/InMemoryHub.h"
#include "Sync/Trust/InMemorySecretStore.h"
#include "testing/SyncTestLoop.h"
#pragma pop_macro("emit")

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "Model/PollScheduling.h"
#include "Notifications/RecordingNotifier.h"
#include "Settings/SettingsBackend.h"
#include "Settings/SettingsStore.h"
#include "Stopping/CompanionControlling.h"
#include "Support/ComputerName.h"
#include "Sync/CompanionStopper.h"
#include "Sync/Crypto/DeviceSigningKey.h"
#include "Sync/Host/ScriptedPhone.h"
#include "Sync/SnapshotGate.h"
#include "Sync/SyncController.h"
#include "Sync/SyncControllerRig.h"
#include "Sync/SyncNotifications.h"
#include "Sync/Transport/InMemoryHub.h"
#include "Sync/Trust/FileTrustStore.h"
#include "Sync/Trust/InMemorySecretStore.h"
#include "testing/Servers.h"
#include "testing/SyncTestLoop.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::HostTestClock;
using testing::ScriptedPhone;

using testing::HubLink;
using testing::pumpUntil;
using testing::ScriptedCompanion;
using testing::StepScheduler;

class SyncControllerTest : public ::testing::Test, protected testing::SyncControllerRig {
protected:
    // What the trust file says at launch: each way it can say whether an active phone is paired.
    struct TrustAtLaunch {
        const char* name;
        std::function<void()> arrange;
        bool activePhone;
    };
    std::vector<TrustAtLaunch> trustAtLaunch() {
        return {
            {"no phone was ever paired", [] {}, false},
            {"the only phone was removed",
             [this] {
                 auto phone = pairedPhone();
                 FileTrustStore(folder.path() / "trusted-devices.json").revoke(phone->id(), clock.now());
             },
             false},
            {"a phone is paired", [this] { pairedPhone(); }, true},
        };
    }

    std::filesystem::path trustFile() const { return folder.path() / "trusted-devices.json"; }
    std::string trustFileText() const {
        std::ifstream in(trustFile());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // As a tool writing it leaves it for a moment.
    void damageTrustFile() const { std::ofstream(trustFile(), std::ios::trunc) << R"([{"info":{"id":)"; }
    // The controller's details lines that begin with `start`.
    static std::ptrdiff_t linesSaying(SyncController& controller, const std::string& start) {
        controller.refreshDiagnostics();
        const auto& lines = controller.diagnostics();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }
    // A paired phone alone in the trust file, and a controller without a host
    // that lists it, as the open tab does.
    struct Listed {
        std::unique_ptr<ScriptedPhone> phone;
        std::unique_ptr<SyncController> controller;
        std::string key;  // the keyring account of the phone's pair key
    };
    Listed listedAlone() {
        std::filesystem::remove(trustFile());
        Listed listed{pairedPhone(), makeController(), {}};
        listed.key = "pairkey." + listed.phone->id();
        listed.controller->refreshDiagnostics();
        EXPECT_TRUE(pumpUntil([&] { return listed.controller->phones().size() == 1; }));
        return listed;
    }
    static bool listedActive(const SyncController& controller, const std::string& id) {
        const auto& phones = controller.phones();
        return std::any_of(phones.begin(), phones.end(),
                           [&](const TrustedDevice& phone) { return phone.info.id == id && phone.isActive(); });
    }
};

TEST_F(SyncControllerTest, OffOpensNothingAndTouchesNoKeyring) {
    auto controller = makeController();
    controller->publish({testing::makeServer(3000, 10)}, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->state(), SyncController::State::off);
    EXPECT_FALSE(controller->hasHost());
    EXPECT_EQ(linksMade, 0);
    EXPECT_EQ(secrets->itemCount(), 0u);
    EXPECT_EQ(scheduler->live(), 0);
}

TEST_F(SyncControllerTest, LockedKeyringSaysWhyRetriesWithoutPilingUpAndStartsOnce) {
    secrets->setUnavailable("secret_service_get_sync: locked");
    auto controller = makeController();
    controller->start();
    // What is wrong and what to do; the library's words go to the details.
    const std::string sentence = "The keyring is locked: unlock it and sync starts. Trying again shortly.";
    ASSERT_TRUE(pumpUntil([&] { return controller->status().message == sentence; })) << controller->status().message;
    EXPECT_EQ(controller->state(), SyncController::State::failed);
    EXPECT_EQ(controller->diagnostics(), (std::vector<std::string>{"keyring: secret_service_get_sync: locked"}));
    EXPECT_EQ(scheduler->live(), 1);
    EXPECT_EQ(scheduler->tasks.back().seconds, SyncController::keyringRetryDelay);

    // A start by hand while a retry waits cancels that retry: still one.
    controller->start();
    ASSERT_TRUE(pumpUntil([&] { return scheduler->tasks.size() == 2; }));
    EXPECT_EQ(scheduler->live(), 1);
    // The retry meets the locked keyring again and schedules the next one.
    ASSERT_TRUE(scheduler->fire(SyncController::keyringRetryDelay));
    ASSERT_TRUE(pumpUntil([&] { return scheduler->tasks.size() == 3; }));
    EXPECT_EQ(scheduler->live(), 1);
    EXPECT_EQ(linksMade, 0);

    secrets->setUnavailable(std::nullopt);
    // Two starts at once and the retry: one host.
    controller->start();
    controller->start();
    ASSERT_TRUE(scheduler->fire(SyncController::keyringRetryDelay) || true);
    ASSERT_TRUE(pumpUntil([&] { return controller->state() == SyncController::State::running; }));
    controller->start();
    QCoreApplication::processEvents();
    EXPECT_EQ(linksMade, 1);
    EXPECT_EQ(scheduler->live(), 0);
    EXPECT_EQ(controller->deviceName(), "Ada's computer");
    EXPECT_TRUE(controller->status().message.empty());
}

TEST_F(SyncControllerTest, IdentityLineSaysWhetherTheKeyIsNewAndTheIdSurvivesARestart) {
    std::string firstID;
    for (const char* ending : {"(NEW key created)", "(loaded from the keyring)"}) {
        auto controller = makeController();
        startRunning(*controller);
        controller->refreshDiagnostics();
        ASSERT_FALSE(controller->diagnostics().empty());
        const std::string& line = controller->diagnostics().front();
        EXPECT_EQ(line, "identity: this computer is " + controller->deviceID().substr(0, 8) + " " + ending);
        if (firstID.empty()) firstID = controller->deviceID();
        EXPECT_EQ(controller->deviceID(), firstID);
    }
}

TEST_F(SyncControllerTest, ListeningRefusedSaysSoAndDoesNotRetry) {
    refuseListening = true;
    auto controller = makeController();
    controller->start();
    ASSERT_TRUE(pumpUntil([&] { return controller->state() == SyncController::State::failed; }));
    EXPECT_EQ(controller->status().message.rfind("Couldn't listen on the local network: ", 0), 0u)
        << controller->status().message;
    EXPECT_FALSE(controller->hasHost());
    EXPECT_EQ(scheduler->live(), 0);
}

// Work that throws on the sync's thread still answers the start: the tab
// says why, and a later start (adding a phone) can still build the host.
TEST_F(SyncControllerTest, AStartWhoseWorkThrowsSaysSoAndALaterStartStillBuilds) {
    failMakingLink = true;
    auto controller = makeController();
    controller->start();
    ASSERT_TRUE(pumpUntil([&] { return controller->state() == SyncController::State::failed; }));
    EXPECT_EQ(controller->status().message, "Phone sync couldn't start: the network stack is gone");
    EXPECT_EQ(scheduler->live(), 0);
    controller->startPairing();
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == PairingPhase::waiting(); }))
        << controller->status().message;
    EXPECT_EQ(controller->state(), SyncController::State::running);
}

// At launch with remote access on, the computer listens only when a phone
// is paired and active: a cancelled "Add phone…" or a removed phone leaves
// nothing listening for strangers.
TEST_F(SyncControllerTest, AtLaunchItListensOnlyForAnActivePairedPhone) {
    for (const TrustAtLaunch& c : trustAtLaunch()) {
        SCOPED_TRACE(c.name);
        const bool listens = c.activePhone;
        std::filesystem::remove(folder.path() / "trusted-devices.json");
        linksMade = 0;
        c.arrange();
        const std::size_t itemsBefore = secrets->itemCount();
        auto controller = makeController();
        controller->startAtLaunch();
        if (listens) {
            ASSERT_TRUE(pumpUntil([&] { return controller->state() == SyncController::State::running; }));
            EXPECT_EQ(linksMade, 1);
        } else {
            // Asked the trust file on the sync's thread; give it the time to answer.
            pumpUntil([] { return false; }, std::chrono::seconds(1));
            EXPECT_EQ(controller->state(), SyncController::State::off);
            EXPECT_EQ(linksMade, 0);
            EXPECT_EQ(secrets->itemCount(), itemsBefore) << "no key was made for a computer that does not listen";
        }
    }
}

// Removing the last phone (or forgetting the last one listed) turns remote
// access off, so the next launch does not listen; another phone left keeps it on.
TEST_F(SyncControllerTest, RemovingTheLastPhoneTurnsRemoteAccessOff) {
    auto first = pairedPhone();
    auto second = makePhone("Bea's phone");
    FileTrustStore(folder.path() / "trusted-devices.json").add(second->info(), clock.now());
    settings.setRemoteAccessEnabled(true);
    auto controller = makeController();
    startRunning(*controller);
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 2; }));
    const auto revoked = [&](const std::string& id) {
        return std::any_of(controller->phones().begin(), controller->phones().end(),
                           [&](const TrustedDevice& device) { return device.info.id == id && !device.isActive(); });
    };
    controller->revoke(first->id());
    ASSERT_TRUE(pumpUntil([&] { return revoked(first->id()); }));
    EXPECT_TRUE(settings.remoteAccessEnabled()) << "Bea's phone is still paired";
    controller->revoke(second->id());
    ASSERT_TRUE(pumpUntil([&] { return !settings.remoteAccessEnabled(); }));

    // Pairing again turns it on; forgetting what is left turns it off.
    settings.setRemoteAccessEnabled(true);
    controller->forget(first->id());
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
    EXPECT_FALSE(settings.remoteAccessEnabled());
}

// The last phone unpairing itself is a removal too: remote access goes off.
TEST_F(SyncControllerTest, TheLastPhoneUnpairingItselfTurnsRemoteAccessOff) {
    auto phone = pairedPhone();
    settings.setRemoteAccessEnabled(true);
    auto controller = makeController();
    startRunning(*controller);
    ASSERT_TRUE(pumpUntil([&] { return listedActive(*controller, phone->id()); }));
    phone->hello();
    phone->snapshot();
    phone->sendRevocation(controller->deviceID());
    ASSERT_TRUE(pumpUntil([&] { return !listedActive(*controller, phone->id()); }));
    EXPECT_FALSE(settings.remoteAccessEnabled());
}

// Pairing again after the last phone was removed, in the same run: the host
// was running already, yet the phone paired now must be reached after the
// next launch too.
TEST_F(SyncControllerTest, APairingThatCompletesTurnsRemoteAccessOnWhateverStartedTheHost) {
    auto first = pairedPhone();
    settings.setRemoteAccessEnabled(true);
    {
        auto controller = makeController();
        startRunning(*controller);
        ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
        controller->revoke(first->id());
        ASSERT_TRUE(pumpUntil([&] { return !settings.remoteAccessEnabled(); }));

        // "Add phone…" with the host running: the setting is left as it is
        // until the pairing completes (a cancelled one turns nothing on).
        controller->startPairing();
        ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == PairingPhase::waiting(); }));
        controller->cancelPairing();
        EXPECT_FALSE(settings.remoteAccessEnabled());
        controller->startPairing();
        ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == PairingPhase::waiting(); }));
        auto again = answeringPhone(*controller, "Bea's phone", [&] {
            return controller->pairing() && controller->pairing()->is<PairingPhase::Verify>();
        });
        controller->confirmPairing(true);
        again->decide(true);
        ASSERT_TRUE(pumpUntil([&] { return controller->pairing() && controller->pairing()->is<PairingPhase::Paired>(); }));
        ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 2; }));
        EXPECT_TRUE(settings.remoteAccessEnabled());
    }
    // The next launch: the application asks to start at launch, and sync listens.
    linksMade = 0;
    auto relaunched = makeController();
    ASSERT_TRUE(settings.remoteAccessEnabled());
    relaunched->startAtLaunch();
    ASSERT_TRUE(pumpUntil([&] { return relaunched->state() == SyncController::State::running; }));
    EXPECT_EQ(linksMade, 1);
    EXPECT_FALSE(relaunched->unreachablePairedPhone());
}

// Launched with remote access off (turned off by hand, or left off by an
// older version): nothing listens, and a phone still paired is told of.
TEST_F(SyncControllerTest, ALaunchWithRemoteAccessOffSaysWhenAPairedPhoneCannotReachIt) {
    for (const TrustAtLaunch& c : trustAtLaunch()) {
        SCOPED_TRACE(c.name);
        const bool told = c.activePhone;
        std::filesystem::remove(folder.path() / "trusted-devices.json");
        settings.setRemoteAccessEnabled(false);
        linksMade = 0;
        c.arrange();
        auto controller = makeController();
        QSignalSpy status(controller.get(), &SyncController::statusChanged);
        controller->launchWithoutRemoteAccess();
        if (told) {
            ASSERT_TRUE(pumpUntil([&] { return controller->unreachablePairedPhone(); }));
            EXPECT_EQ(status.count(), 1);
        } else {
            // Asked the trust file on the sync's thread; give it the time to answer.
            pumpUntil([] { return false; }, std::chrono::seconds(1));
            EXPECT_FALSE(controller->unreachablePairedPhone());
        }
        EXPECT_EQ(controller->state(), SyncController::State::off);
        EXPECT_EQ(linksMade, 0);
        if (!told) continue;
        // "Add phone…" starts sync: the phone reaches this computer again.
        controller->startPairing();
        ASSERT_TRUE(pumpUntil([&] { return controller->state() == SyncController::State::running; }));
        EXPECT_FALSE(controller->unreachablePairedPhone());
        EXPECT_TRUE(settings.remoteAccessEnabled());
    }
}

// With remote access off nothing listens, yet the paired phones are listed
// and can be removed: a removed phone loses its record and its pair key as
// the host would take them, though it cannot be told, and nothing starts
// listening for it.
TEST_F(SyncControllerTest, WithRemoteAccessOffThePairedPhonesAreListedAndCanBeRemoved) {
    auto ada = pairedPhone();
    auto bea = makePhone("Bea's phone");
    const auto file = folder.path() / "trusted-devices.json";
    FileTrustStore(file).add(bea->info(), clock.now());
    secrets->write(PairingCrypto::randomBytes(32), "pairkey." + bea->id());
    settings.setRemoteAccessEnabled(false);
    auto controller = makeController();
    controller->launchWithoutRemoteAccess();
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 2; }));
    EXPECT_TRUE(controller->unreachablePairedPhone());
    const auto activeInFile = [&](const std::string& id) { return FileTrustStore(file).activeDevice(id).has_value(); };
    const auto listedActive = [&](const std::string& id) {
        const auto& phones = controller->phones();
        return std::any_of(phones.begin(), phones.end(),
                           [&](const TrustedDevice& phone) { return phone.info.id == id && phone.isActive(); });
    };

    controller->revoke(ada->id());
    ASSERT_TRUE(pumpUntil([&] { return !listedActive(ada->id()); }));
    EXPECT_EQ(controller->phones().size(), 2u) << "a removed phone stays listed until it is forgotten";
    EXPECT_FALSE(activeInFile(ada->id()));
    EXPECT_FALSE(secrets->read("pairkey." + ada->id()));
    EXPECT_TRUE(activeInFile(bea->id()));
    EXPECT_TRUE(secrets->read("pairkey." + bea->id()));
    EXPECT_TRUE(controller->unreachablePairedPhone()) << "Bea's phone is still paired";

    controller->revoke(bea->id());
    ASSERT_TRUE(pumpUntil([&] { return !controller->unreachablePairedPhone(); }));
    EXPECT_FALSE(listedActive(bea->id()));
    EXPECT_FALSE(secrets->read("pairkey." + bea->id()));
    controller->forget(ada->id());
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
    EXPECT_FALSE(FileTrustStore(file).device(ada->id()));

    EXPECT_FALSE(settings.remoteAccessEnabled());
    EXPECT_FALSE(controller->hasHost());
    EXPECT_EQ(controller->state(), SyncController::State::off);
    EXPECT_EQ(linksMade, 0);
}

// A phone removed while sync is starting stays removed, though the host
// read the trust file before the removal: the host's later writes of the
// file, and its list of phones, keep it revoked.
TEST_F(SyncControllerTest, APhoneRemovedWhileSyncStartsStaysRemoved) {
    auto ada = pairedPhone();
    auto bea = pairedPhone();
    settings.setRemoteAccessEnabled(false);
    auto controller = makeController();
    controller->launchWithoutRemoteAccess();
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 2; }));
    controller->start();
    controller->revoke(ada->id());
    ASSERT_TRUE(pumpUntil([&] { return controller->hasHost(); }));
    controller->revoke(bea->id());  // through the host, which writes the file again
    const auto revoked = [&](const std::string& id) {
        const auto& phones = controller->phones();
        return std::any_of(phones.begin(), phones.end(),
                           [&](const TrustedDevice& phone) { return phone.info.id == id && !phone.isActive(); });
    };
    ASSERT_TRUE(pumpUntil([&] { return revoked(bea->id()) && revoked(ada->id()); }));
    EXPECT_FALSE(FileTrustStore(folder.path() / "trusted-devices.json").activeDevice(ada->id()));
}

// Remote access on, a phone paired, and no host yet (the keyring was locked
// at launch; it is retried every 5 s) while the open Phone tab reads the
// trust file each second. A file that cannot be read for a while is no list
// without phones: the list and remote access stay as they were, and it is
// said once; a missing file lists none, and leaves remote access on too. A
// host built meanwhile lists none, and leaves it on as well. Once the file
// is back and the keyring open, the next launch listens and lists the phone.
TEST_F(SyncControllerTest, ATrustFileThatCannotBeReadLeavesThePhonesAndRemoteAccessAsTheyWere) {
    struct Row {
        const char* name;
        bool damaged;  // else missing
        bool keyringOpensMeanwhile;
    };
    const Row rows[] = {
        {"damaged", true, false},
        {"missing", false, false},
        {"damaged while the keyring opens", true, true},
    };
    const std::string said = "the paired phones could not be read";
    auto phone = pairedPhone();
    const std::string saved = trustFileText();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings.setRemoteAccessEnabled(true);
        secrets->setUnavailable("secret_service_get_sync: locked");
        auto controller = makeController();
        controller->startAtLaunch();
        ASSERT_TRUE(pumpUntil([&] { return controller->pendingRetries() == 1; }));
        controller->refreshDiagnostics();
        ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
        const std::vector<TrustedDevice> listed = controller->phones();

        if (row.damaged) {
            damageTrustFile();
        } else {
            std::filesystem::remove(trustFile());
        }
        // Reads each second and the keyring's retries in between; a retry is
        // answered after the reads asked for before it.
        for (int retry = 0; retry < 2; ++retry) {
            for (int second = 0; second < 3; ++second) controller->refreshDiagnostics();
            const std::size_t tasks = scheduler->tasks.size();
            ASSERT_TRUE(scheduler->fire(SyncController::keyringRetryDelay));
            ASSERT_TRUE(pumpUntil([&] { return scheduler->tasks.size() == tasks + 1; }));
        }
        EXPECT_TRUE(settings.remoteAccessEnabled());
        EXPECT_EQ(controller->phones(), row.damaged ? listed : std::vector<TrustedDevice>{});
        EXPECT_EQ(linesSaying(*controller, said), row.damaged ? 1 : 0);
        if (row.keyringOpensMeanwhile) {
            secrets->setUnavailable(std::nullopt);
            ASSERT_TRUE(scheduler->fire(SyncController::keyringRetryDelay));
            ASSERT_TRUE(pumpUntil([&] { return controller->hasHost() && controller->phones().empty(); }));
            EXPECT_TRUE(settings.remoteAccessEnabled());
        }

        std::ofstream(trustFile(), std::ios::trunc) << saved;
        if (!row.keyringOpensMeanwhile) {
            controller->refreshDiagnostics();
            ASSERT_TRUE(pumpUntil([&] { return controller->phones() == listed; }));
            secrets->setUnavailable(std::nullopt);
            ASSERT_TRUE(scheduler->fire(SyncController::keyringRetryDelay));
            ASSERT_TRUE(pumpUntil([&] { return controller->hasHost(); }));
            ASSERT_TRUE(pumpUntil([&] { return listedActive(*controller, phone->id()); }));
        }
        controller.reset();

        ASSERT_TRUE(settings.remoteAccessEnabled());
        auto relaunched = makeController();
        relaunched->startAtLaunch();
        ASSERT_TRUE(pumpUntil([&] { return relaunched->hasHost() && listedActive(*relaunched, phone->id()); }));
        EXPECT_EQ(trustFileText(), saved);
    }
}

// With remote access off, the tab warns that the paired phone cannot reach
// this computer for as long as an active phone is listed: a trust file that
// cannot be read leaves the warning, a missing one takes it away until the
// phone is listed again, and removing the phone ends it.
TEST_F(SyncControllerTest, TheRemoteAccessOffWarningFollowsThePhonesListed) {
    auto phone = pairedPhone();
    const std::string saved = trustFileText();
    settings.setRemoteAccessEnabled(false);
    auto controller = makeController();
    controller->launchWithoutRemoteAccess();
    ASSERT_TRUE(pumpUntil([&] { return controller->unreachablePairedPhone(); }));

    damageTrustFile();
    ASSERT_TRUE(pumpUntil([&] {
        return linesSaying(*controller, "the paired phones could not be read") == 1 ||
               !controller->unreachablePairedPhone();
    }));
    EXPECT_TRUE(controller->unreachablePairedPhone());

    std::filesystem::remove(trustFile());
    controller->refreshDiagnostics();
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().empty(); }));
    EXPECT_FALSE(controller->unreachablePairedPhone());
    std::ofstream(trustFile(), std::ios::trunc) << saved;
    controller->refreshDiagnostics();
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
    EXPECT_TRUE(controller->unreachablePairedPhone());

    controller->revoke(phone->id());
    ASSERT_TRUE(pumpUntil([&] { return !listedActive(*controller, phone->id()); }));
    EXPECT_FALSE(controller->unreachablePairedPhone());
    EXPECT_FALSE(settings.remoteAccessEnabled());
}

// A removal while the trust file cannot be read changes nothing, and says
// why: not the file (a write would set it aside for a list without the
// phone), not the key, not the list, not remote access.
TEST_F(SyncControllerTest, ARemovalWhileTheTrustFileCannotBeReadChangesNothing) {
    for (const bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "forget" : "revoke");
        settings.setRemoteAccessEnabled(true);
        Listed alone = listedAlone();
        const auto& [phone, controller, key] = alone;
        const std::vector<TrustedDevice> listed = controller->phones();

        damageTrustFile();
        const std::string damaged = trustFileText();
        if (forget) {
            controller->forget(phone->id());
        } else {
            controller->revoke(phone->id());
        }
        ASSERT_TRUE(pumpUntil([&] {
            return linesSaying(*controller, "the phone could not be removed") == 1 || !secrets->read(key);
        }));
        EXPECT_EQ(trustFileText(), damaged);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "trusted-devices.json.corrupt"));
        EXPECT_TRUE(secrets->read(key));
        EXPECT_EQ(controller->phones(), listed);
        EXPECT_TRUE(settings.remoteAccessEnabled());
    }
}

// A phone removed while remote access is off and the keyring is locked: its
// record is revoked at once, and its pairing key, which the keyring kept, is
// said to be kept and is deleted once the keyring opens: in the same run by
// the retry, or after a restart before that, when sync starts.
TEST_F(SyncControllerTest, APairKeyALockedKeyringKeptAtARemovalIsDeletedOnceItOpens) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "in the same run");
        settings.setRemoteAccessEnabled(false);
        Listed alone = listedAlone();
        auto& [phone, controller, key] = alone;
        secrets->setUnavailable("secret_service_get_sync: locked");
        controller->revoke(phone->id());
        ASSERT_TRUE(pumpUntil([&] { return !listedActive(*controller, phone->id()); }));
        EXPECT_FALSE(FileTrustStore(trustFile()).activeDevice(phone->id()));
        EXPECT_EQ(controller->pairKeysLeft(), std::set<std::string>{phone->id()});
        // Still locked: the retry meets it again, and keeps trying.
        ASSERT_TRUE(scheduler->fire(SyncController::keyringRetryDelay));
        ASSERT_TRUE(pumpUntil([&] { return scheduler->live() == 1; }));
        EXPECT_EQ(controller->pairKeysLeft(), std::set<std::string>{phone->id()});
        secrets->setUnavailable(std::nullopt);
        ASSERT_TRUE(secrets->read(key));

        if (restart) {
            controller.reset();
            controller = makeController();
            startRunning(*controller);
            // The keys go before the host starts, so before it lists the phones.
            ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
        } else {
            ASSERT_TRUE(scheduler->fire(SyncController::keyringRetryDelay));
            ASSERT_TRUE(pumpUntil([&] { return controller->pairKeysLeft().empty(); }));
        }
        EXPECT_FALSE(secrets->read(key));
        EXPECT_EQ(scheduler->live(), 0);
    }
}

// Pairing while the keyring will not take the pair key: the tab says so in
// the keyring's terms, the library's words reach the details, and no phone
// is listed or trusted.
TEST_F(SyncControllerTest, APairingWhoseKeyTheKeyringRefusesIsNoPairing) {
    auto controller = makeController();
    controller->startPairing();
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == PairingPhase::waiting(); }));
    auto phone = answeringPhone(*controller, "Bea's phone", [&] {
        return controller->pairing() && controller->pairing()->is<PairingPhase::Verify>();
    });
    secrets->setUnavailable("secret_collection_for_alias_sync: no such object", KeyringProblem::noDefaultCollection);
    phone->decide(true);
    controller->confirmPairing(true);
    const auto refused = PairingPhase::rejected(
        "Couldn't store the pairing key: no keyring is set up (no default collection). Set up a default keyring, "
        "then try again.");
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == refused; }));
    EXPECT_EQ(phone->decision().reason, "keyring");
    controller->refreshDiagnostics();
    const auto& lines = controller->diagnostics();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "keyring: secret_collection_for_alias_sync: no such object"),
              lines.end());
    secrets->setUnavailable(std::nullopt);
    EXPECT_TRUE(controller->phones().empty());
    EXPECT_FALSE(FileTrustStore(folder.path() / "trusted-devices.json").device(phone->id()));
    EXPECT_FALSE(secrets->read("pairkey." + phone->id()));
}

// A paired phone whose key is gone from the keyring, or locked away, is
// shown as such; one whose key reads is not.
TEST_F(SyncControllerTest, APairedPhoneWhoseKeyCannotBeReadIsShownSo) {
    auto keyed = pairedPhone();
    auto keyless = makePhone("Bea's phone");
    FileTrustStore(folder.path() / "trusted-devices.json").add(keyless->info(), clock.now());
    auto controller = makeController();
    startRunning(*controller);
    using State = PairKeyHealth::State;
    ASSERT_TRUE(pumpUntil([&] { return controller->pairKeys().size() == 2; }));
    EXPECT_EQ(controller->pairKeys().at(keyed->id()).state, State::readable);
    EXPECT_EQ(controller->pairKeys().at(keyless->id()).state, State::missing);
}

// A phone's stop or tunnel makes it "last active" at once, as the tab shows.
TEST_F(SyncControllerTest, APhonesStopMakesItLastActiveNow) {
    auto phone = pairedPhone();
    auto controller = makeController();
    startRunning(*controller);
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
    EXPECT_FALSE(controller->phones().front().lastSeen);
    Server server = testing::makeServer(3000, 10);
    controller->publish({server}, true);
    phone->hello();
    phone->snapshot();
    clock.advance(90);
    phone->sendCommand(phone->command(server.id));
    ASSERT_TRUE(pumpUntil([&] { return remoteStops.size() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().front().lastSeen.has_value(); }));
    EXPECT_EQ(*controller->phones().front().lastSeen, clock.now());
}

// The shares edited outside the tab (the settings file) reach the host:
// a tunnel to a server no longer shared closes.
TEST_F(SyncControllerTest, AnOutsideEditOfTheSharesClosesTunnelsToUnsharedServers) {
    auto phone = pairedPhone();
    auto controller = makeController();
    startRunning(*controller);
    Server vite = testing::makeServer(5173, 11, "vite");
    controller->setShared(vite, true);
    controller->publish({vite}, true);
    phone->hello();
    phone->snapshot();
    phone->sendTunnelRequest(phone->tunnelRequest(vite.id));
    ASSERT_TRUE(phone->tunnelReply().granted);
    ASSERT_TRUE(pumpUntil([&] { return controller->tunnels().size() == 1; }));
    settings.setSharedServers(std::set<SharedServerKey>{});
    ASSERT_TRUE(pumpUntil([&] { return controller->tunnels().empty(); }));
    EXPECT_FALSE(controller->isShared(vite));
}

TEST(SnapshotGateTest, SendsOnChangeOnCanStopAndEvery15Seconds) {
    Server server = testing::makeServer(3000, 10);
    Server seenLater = server;
    seenLater.lastSeen = server.lastSeen + 3;  // not carried to phones
    Server other = testing::makeServer(3001, 11);
    const Timestamp t0 = Timestamp::fromSeconds(1000);
    struct Step {
        std::vector<Server> servers;
        bool canStop;
        double at;
        bool sent;
    };
    const std::vector<Step> steps = {
        {{server}, true, 0, true},        // first
        {{server}, true, 5, false},       // same within 15 s
        {{seenLater}, true, 6, false},    // only a time moved
        {{server}, false, 7, true},       // canStop changed
        {{server, other}, false, 8, true},  // list changed
        {{server, other}, false, 22.9, false},
        {{server, other}, false, 23, true},  // 15 s after the last send
        {{server, other}, false, 10, false},  // clock went back
    };
    SnapshotGate gate;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(gate.pass(steps[i].servers, steps[i].canStop, t0 + steps[i].at), steps[i].sent) << "step " << i;
    }
}

TEST(CompanionStopperTest, MapsEveryCompanionAnswer) {
    using O = RemoteResult::Outcome;
    using C = CompanionKillResult::Outcome;
    auto result = [](C outcome) {
        CompanionKillResult r;
        r.outcome = outcome;
        r.message = "said";
        return CompanionKillAnswer(r);
    };
    const std::vector<std::tuple<CompanionKillAnswer, O, std::string>> rows = {
        {result(C::terminated), O::terminated, "said"},
        {result(C::respawned), O::respawned, "said"},
        {result(C::stillRunning), O::stillRunning, "said"},
        {result(C::refused), O::refused, "said"},
        {result(C::stale), O::stale, "said"},
        {result(C::permissionDenied), O::permissionDenied, "said"},
        {result(C::failed), O::failed, "said"},
        {CompanionFailure::refused("not you"), O::failed, "not you"},
        {CompanionFailure::other("broken pipe"), O::failed, "broken pipe"},
        {CompanionFailure::timedOut(), O::failed, "Stopping didn't answer in time."},
        {CompanionFailure::notInstalled(), O::companionUnavailable,
         "Stopping servers isn't available on this computer right now."},
    };
    for (const auto& [answer, outcome, message] : rows) {
        auto mapped = CompanionStopper::answerFor(answer);
        EXPECT_EQ(mapped.outcome, outcome) << message;
        EXPECT_EQ(mapped.message, message);
    }
}

TEST(SyncNotificationsTest, RemoteStopAndTunnelTexts) {
    NotificationSettings on;
    MacHostEvent::RemoteStop stop{"Ada's phone", "abc", {}};
    stop.result.message = "Stopped node.";
    stop.result.outcome = RemoteResult::Outcome::terminated;
    auto posted = SyncNotifications::remoteStop(stop, on);
    ASSERT_TRUE(posted);
    EXPECT_EQ(*posted, (NotificationRequest{NotificationRequest::Kind::remoteKill, "remote-stop",
                                            "Ada's phone stopped a server", "Stopped node.", std::nullopt}));
    for (auto outcome : {RemoteResult::Outcome::respawned, RemoteResult::Outcome::failed,
                         RemoteResult::Outcome::companionUnavailable}) {
        stop.result.outcome = outcome;
        EXPECT_EQ(SyncNotifications::remoteStop(stop, on)->title, "Ada's phone tried to stop a server");
    }
    NotificationSettings off;
    off.remoteKill = false;
    EXPECT_FALSE(SyncNotifications::remoteStop(stop, off));

    auto tunnel = SyncNotifications::tunnelOpened({"Ada's phone", "Vite", 3000});
    EXPECT_EQ(tunnel, (NotificationRequest{NotificationRequest::Kind::tunnel, "tunnel", "Ada's phone is viewing :3000",
                                           "Vite is shared with your phone for 30 minutes. Stop sharing in "
                                           "Lanternfig's Settings \u2192 Phone.",
                                           std::uint16_t{3000}}));
}

TEST_F(SyncControllerTest, ListPublishedBeforeTheHostReachesAPairedPhoneOnceBuilt) {
    auto phone = pairedPhone();

    auto controller = makeController();
    controller->publish({testing::makeServer(3000, 10), testing::makeServer(5173, 11, "vite")}, true);
    startRunning(*controller);
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
    phone->hello();
    // The snapshot the host sent: the list from before it existed.
    bool found = false;
    for (int i = 0; i < 3 && !found; ++i) {
        SyncSnapshot snapshot = phone->snapshot();
        found = snapshot.servers.size() == 2 && snapshot.canStopServers;
    }
    EXPECT_TRUE(found);
}

TEST_F(SyncControllerTest, RemoteStopGoesThroughTheCompanionMarksTheServerAndNotifies) {
    auto phone = pairedPhone();
    auto controller = makeController();
    startRunning(*controller);
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
    EXPECT_EQ(controller->deviceID(), phone->macID);
    Server server = testing::makeServer(3000, 10);
    controller->publish({server}, true);
    phone->hello();
    SyncSnapshot snapshot = phone->snapshot();
    (void)snapshot;

    struct Row {
        CompanionKillAnswer answer;
        std::string title;
    };
    CompanionKillResult terminated;
    terminated.outcome = CompanionKillResult::Outcome::terminated;
    terminated.message = "node stopped.";
    const std::vector<Row> rows = {
        {terminated, "Ada's phone stopped a server"},
        {CompanionFailure::notInstalled(), "Ada's phone tried to stop a server"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        companion->answer = rows[i].answer;
        phone->sendCommand(phone->command(server.id));
        ASSERT_TRUE(pumpUntil([&] { return notifier->posted().size() == i + 1; })) << i;
        EXPECT_EQ(notifier->posted().back().title, rows[i].title);
        EXPECT_EQ(remoteStops.size(), i + 1);
        EXPECT_EQ(remoteStops.back(), server.id);
        RemoteResult result = phone->result();
        EXPECT_EQ(result.outcome, CompanionStopper::answerFor(rows[i].answer).outcome);
    }
    EXPECT_EQ(companion->calls.size(), 2u);

    // With the switch off the server is still marked, and nothing is posted.
    NotificationSettings quiet;
    quiet.remoteKill = false;
    settings.setNotifications(quiet);
    phone->sendCommand(phone->command(server.id));
    ASSERT_TRUE(pumpUntil([&] { return remoteStops.size() == 3; }));
    EXPECT_EQ(notifier->posted().size(), 2u);
}

TEST_F(SyncControllerTest, PairingFromOffTurnsRemoteAccessOnAndTheWindowExpires) {
    auto controller = makeController();
    ASSERT_FALSE(settings.remoteAccessEnabled());
    controller->startPairing();
    EXPECT_TRUE(settings.remoteAccessEnabled());
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == PairingPhase::waiting(); }));
    ASSERT_TRUE(pumpUntil([&] { return scheduler->live() == 1; }));
    EXPECT_EQ(scheduler->tasks.back().seconds, SyncController::pairingWindow);

    // A second start restarts the timer: the earlier one is cancelled.
    controller->startPairing();
    ASSERT_TRUE(pumpUntil([&] { return scheduler->tasks.size() == 2; }));
    EXPECT_EQ(scheduler->live(), 1);

    controller->dismissPairingResult();  // running: stays
    EXPECT_EQ(controller->pairing(), PairingPhase::waiting());
    ASSERT_TRUE(scheduler->fire(SyncController::pairingWindow));
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == PairingPhase::expired(); }));
    controller->dismissPairingResult();
    EXPECT_FALSE(controller->pairing());

    controller->startPairing();
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == PairingPhase::waiting(); }));
    controller->cancelPairing();
    EXPECT_FALSE(controller->pairing());
    EXPECT_EQ(scheduler->live(), 0);
    // The expiry the host reports for the cancelled window stays unshown.
    QCoreApplication::processEvents();
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_FALSE(controller->pairing());
}

TEST_F(SyncControllerTest, APhonePairsIsListedAndIsRevoked) {
    auto controller = makeController();
    controller->startPairing();
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == PairingPhase::waiting(); }));
    auto phone = answeringPhone(*controller, "Bea's phone", [&] {
        return controller->pairing() && controller->pairing()->is<PairingPhase::Verify>();
    });
    ASSERT_TRUE(controller->pairing() && controller->pairing()->is<PairingPhase::Verify>());
    EXPECT_EQ(controller->pairing()->as<PairingPhase::Verify>()->code, phone->code);
    controller->confirmPairing(true);
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() == PairingPhase::waitingForPeer(phone->code); }));
    phone->decide(true);
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() && controller->pairing()->is<PairingPhase::Paired>(); }));
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1; }));
    EXPECT_EQ(controller->phones().front().info.id, phone->id());

    controller->revoke(phone->id());
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().size() == 1 && !controller->phones().front().isActive(); }));
    controller->forget(phone->id());
    ASSERT_TRUE(pumpUntil([&] { return controller->phones().empty(); }));
}

TEST_F(SyncControllerTest, SharingWritesTheSettingEvenWhileOff) {
    auto controller = makeController();
    Server server = testing::makeServer(5173, 12, "vite");
    controller->setShared(server, true);
    EXPECT_TRUE(controller->isShared(server));
    EXPECT_EQ(settings.sharedServers(), (std::set<SharedServerKey>{{5173, "vite"}}));
    controller->stopSharing();
    EXPECT_TRUE(controller->isShared(server));
    controller->setShared(server, false);
    EXPECT_FALSE(controller->isShared(server));
    EXPECT_TRUE(settings.sharedServers().empty());
    EXPECT_TRUE(controller->tunnels().empty());
    EXPECT_EQ(linksMade, 0);
}

TEST(ComputerNameTest, PrettyNameThenHostnamedThenStaticThenFallback) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> machineInfo = {
        {"PRETTY_HOSTNAME=\"Ada's Laptop\"\n", "Ada's Laptop"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME='Lab box'\n", "Lab box"},
        {"PRETTY_HOSTNAME=plain\n", "plain"},
        {"PRETTY_HOSTNAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
        {"PRETTY_HOSTNAME=\"  \"\n", std::nullopt},
        {"CHASSIS=desktop\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, name] : machineInfo) EXPECT_EQ(ComputerName::prettyFromMachineInfo(text), name) << text;
    EXPECT_EQ(ComputerName::fromHostnameFile("# set by the installer\n\nada-box\n"), "ada-box");
    EXPECT_EQ(ComputerName::fromHostnameFile("\n"), std::nullopt);
    EXPECT_EQ(ComputerName::choose("Pretty", "Bus", "static"), "Pretty");
    EXPECT_EQ(ComputerName::choose(std::nullopt, "Bus", "static"), "Bus");
    EXPECT_EQ(ComputerName::choose(std::nullopt, std::nullopt, "static"), "static");
    EXPECT_EQ(ComputerName::choose(std::nullopt, std::string(" "), std::nullopt), "Computer");
}

}  // namespace
}  // namespace lanternfig
