#pragma once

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

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Model/PollScheduling.h"
#include "Notifications/RecordingNotifier.h"
#include "Settings/SettingsBackend.h"
#include "Settings/SettingsStore.h"
#include "Stopping/CompanionControlling.h"
#include "Sync/Crypto/DeviceSigningKey.h"
#include "Sync/SyncController.h"
#include "Sync/Trust/FileTrustStore.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig::testing {

inline bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Fires by hand; a task whose context was deleted (cancelled) never runs.
class StepScheduler final : public PollScheduling {
public:
    void after(double seconds, QObject* context, std::function<void()> action) override {
        tasks.push_back({seconds, context, std::move(action)});
    }
    int live() const {
        int count = 0;
        for (const auto& task : tasks) count += !task.context.isNull();
        return count;
    }
    // Runs the newest live task of that delay; false when there is none.
    bool fire(double seconds) {
        for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
            if (it->seconds == seconds && it->context) {
                auto action = std::move(it->action);
                it->context = nullptr;
                action();
                return true;
            }
        }
        return false;
    }
    struct Task {
        double seconds;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::deque<Task> tasks;
};

class ScriptedCompanion final : public CompanionControlling {
public:
    void status(QObject* receiver, StatusDone done) override {
        QMetaObject::invokeMethod(receiver, [done] { done(CompanionAvailability::notInstalled()); }, Qt::QueuedConnection);
    }
    void kill(const std::string& serverID, bool force, QObject* receiver, KillDone done) override {
        calls.push_back({serverID, force});
        QMetaObject::invokeMethod(receiver, [done, answer = answer] { done(answer); }, Qt::QueuedConnection);
    }
    CompanionKillAnswer answer = CompanionFailure::notInstalled();
    std::vector<std::pair<std::string, bool>> calls;
};

// The hub in place of the local network, with the log lines kept.
class HubLink final : public SyncLink {
public:
    HubLink(std::shared_ptr<SyncTransport> transport, bool refuse) : transport_(std::move(transport)), refuse_(refuse) {}
    std::shared_ptr<SyncTransport> transport() override { return transport_; }
    void start() override {
        if (refuse_) throw std::system_error(std::make_error_code(std::errc::address_in_use), "bind");
    }
    void stop() override {}
    void note(const std::string& line) override {
        std::lock_guard guard(lock_);
        lines_.push_back(line);
    }
    std::vector<std::string> diagnostics() const override {
        std::lock_guard guard(lock_);
        return lines_;
    }
    bool localNetworkDenied() const override { return denied_; }
    // As when the system refuses the local network.
    void deny() { denied_ = true; }
    std::optional<std::uint16_t> port() const override { return std::nullopt; }

private:
    std::shared_ptr<SyncTransport> transport_;
    bool refuse_;
    std::atomic<bool> denied_ = false;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// A real sync controller over the in-process hub, with what it is built on.
class SyncControllerRig {
public:
    std::unique_ptr<SyncController> makeController() {
        SyncController::Parts parts;
        parts.secrets = secrets;
        parts.directory = folder.path();
        parts.makeLink = [this](asio::any_io_executor, const std::string& deviceID, const std::string&) {
            if (failMakingLink.exchange(false)) throw std::runtime_error("the network stack is gone");
            ++linksMade;
            auto link =
                std::make_unique<HubLink>(std::shared_ptr<SyncTransport>(hub->endpoint(deviceID)), refuseListening);
            lastLink = link.get();
            return link;
        };
        parts.computerName = [] { return std::string("Ada's computer"); };
        parts.hostName = [] { return std::optional<std::string>("ada-box"); };
        parts.scheduler = scheduler;
        parts.now = clock.function();
        auto controller = std::make_unique<SyncController>(settings, companion, notifier, std::move(parts));
        controller->onRemoteStop = [this](const std::string& id) { remoteStops.push_back(id); };
        return controller;
    }
    void startRunning(SyncController& controller) {
        controller.start();
        ASSERT_TRUE(pumpUntil([&] { return controller.state() == SyncController::State::running; }))
            << controller.status().message;
    }
    std::unique_ptr<ScriptedPhone> makePhone(const std::string& name = "Ada's phone") {
        return std::make_unique<ScriptedPhone>(
            loop, [this](const std::string& id) { return std::shared_ptr<SyncTransport>(hub->endpoint(id)); }, name,
            clock);
    }
    // A phone answers the controller's open pairing window (commitment,
    // then its reveal once offered); returns when `codeShown` holds.
    std::unique_ptr<ScriptedPhone> answeringPhone(const SyncController& controller, const std::string& name,
                                                  const std::function<bool()>& codeShown) {
        auto phone = makePhone(name);
        phone->macID = controller.deviceID();
        phone->commit();
        std::thread phoneSide([&] { phone->takeOfferAndReveal(); });
        const bool shown = pumpUntil(codeShown);
        phoneSide.join();
        EXPECT_TRUE(shown) << "the code was not shown";
        return phone;
    }
    // A phone paired before the controller starts: this computer's key, the
    // phone in the trust file and the pair key in the keyring.
    std::unique_ptr<ScriptedPhone> pairedPhone() {
        auto signer = DeviceSigningKey::loadOrCreate(*secrets);
        const DeviceInfo computer = DeviceInfo::make("Ada's computer", DeviceRole::mac, signer->publicKey());
        auto phone = makePhone();
        FileTrustStore(folder.path() / "trusted-devices.json").add(phone->info(), clock.now());
        Bytes key = PairingCrypto::randomBytes(32);
        secrets->write(key, "pairkey." + phone->id());
        phone->adopt(computer, key);
        return phone;
    }

    testing::TemporaryFolder folder;
    testing::SyncTestLoop loop{2};
    HostTestClock clock;
    std::shared_ptr<InMemoryHub> hub = InMemoryHub::make();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    SettingsStore settings{std::make_unique<MemorySettingsBackend>()};
    std::shared_ptr<StepScheduler> scheduler = std::make_shared<StepScheduler>();
    std::shared_ptr<ScriptedCompanion> companion = std::make_shared<ScriptedCompanion>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::vector<std::string> remoteStops;
    int linksMade = 0;
    HubLink* lastLink = nullptr;  // the link the controller made last
    bool refuseListening = false;
    std::atomic<bool> failMakingLink = false;  // the next link throws as it is made
};

}  // namespace lanternfig::testing
