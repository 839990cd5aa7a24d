#pragma once

// A computer's sync host with everything it needs in memory, joined to
// scripted phones through the in-process hub or the local transport over
// loopback TCP.
#include <asio/ip/address.hpp>

#include <deque>
#include <ostream>
#include <type_traits>
#include <variant>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ScriptedPhone.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "Sync/Host/MacSyncHost.h"
#include "Sync/Local/LocalTransport.h"
#include "Sync/Transport/InMemoryHub.h"
#include "Sync/Trust/InMemoryPairKeyStore.h"
#include "Sync/Trust/InMemoryTrustStore.h"
#include "testing/ManualSleeper.h"
#include "testing/SyncTestLoop.h"

namespace lanternfig::testing {

// Pair keys in memory that count how often the host asks for one: the
// keyring behind the real store is slow, and must not be asked per envelope.
class CountingPairKeyStore final : public PairKeyStore {
public:
    std::optional<SecretBytes> key(std::string_view deviceID) override {
        ++lookups;
        return inner.key(deviceID);
    }
    SecretLookup lookup(std::string_view deviceID) override {
        ++lookups;
        return inner.lookup(deviceID);
    }
    std::optional<KeyringFailure> set(ByteView key, std::string_view deviceID) override {
        return inner.set(key, deviceID);
    }
    void remove(std::string_view deviceID) override { inner.remove(deviceID); }
    std::atomic<int> lookups{0};
    InMemoryPairKeyStore inner;
};

// The computer's signing key, counting its signatures: a snapshot signed
// once and sent to several askers counts once.
class CountingSigner final : public DeviceSigner {
public:
    explicit CountingSigner(std::shared_ptr<DeviceSigner> inner) : inner_(std::move(inner)) {}
    Bytes publicKey() const override { return inner_->publicKey(); }
    Bytes sign(ByteView data) const override {
        ++signatures;
        return inner_->sign(data);
    }
    mutable std::atomic<int> signatures{0};

private:
    std::shared_ptr<DeviceSigner> inner_;
};

// Trust in memory that counts the look-ups of each device: the host looks
// up the sender of every envelope it takes (and the recipient of every
// sealed one it sends), so a test can tell how far the host has got.
class CountingTrustStore final : public TrustStore {
public:
    std::vector<TrustedDevice> all() override { return inner.all(); }
    std::optional<TrustedDevice> device(std::string_view id) override {
        {
            std::lock_guard lock(mutex_);
            ++lookups_[std::string(id)];
        }
        return inner.device(id);
    }
    void add(const DeviceInfo& info, Timestamp at) override { inner.add(info, at); }
    void revoke(std::string_view id, Timestamp at) override { inner.revoke(id, at); }
    void remove(std::string_view id) override { inner.remove(id); }
    void touch(std::string_view id, Timestamp at) override { inner.touch(id, at); }
    std::size_t lookupsOf(const std::string& id) {
        std::lock_guard lock(mutex_);
        return lookups_[id];
    }
    InMemoryTrustStore inner;

private:
    std::mutex mutex_;
    std::map<std::string, std::size_t> lookups_;
};

// Answers each stop with the next scripted answer (`terminated` when none is
// left) and records what it was asked.
class ScriptedStopper final : public RemoteStopper {
public:
    asio::awaitable<Answer> stop(std::string serverID, bool force) override {
        Answer answer{RemoteResult::Outcome::terminated, "Stopped."};
        std::function<Answer(const std::string&, bool)> action;
        {
            std::lock_guard lock(mutex_);
            calls.emplace_back(serverID, force);
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            action = onStop;
        }
        if (action) answer = action(serverID, force);
        if (takes > 0) clock->advance(takes);
        co_return answer;
    }
    std::vector<std::pair<std::string, bool>> callsSoFar() {
        std::lock_guard lock(mutex_);
        return calls;
    }

    std::deque<Answer> answers;
    std::function<Answer(const std::string&, bool)> onStop;  // set before the host runs
    double takes = 0;                                        // seconds the stop takes on the test clock
    HostTestClock* clock = nullptr;

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> calls;
};

struct HostBench {
    // dualStackTCP listens on every address of both families: only on a
    // network of the test's own, whose loopback the test gave IPv6
    // addresses of one /64.
    enum class Carrier { hub, loopbackTCP, dualStackTCP };

    explicit HostBench(Carrier carrier = Carrier::hub, std::shared_ptr<CommandValidator> validator = nullptr,
                       std::string macName = "Workbench", double tunnelLifetime = MacSyncHost::defaultTunnelLifetime)
        : carrier(carrier),
          macSigner(std::make_shared<SoftwareSigner>(SoftwareSigner::generate())),
          signer(std::make_shared<CountingSigner>(macSigner)) {
        stopper->clock = &clock;
        const std::string macID = DeviceInfo::deriveID(macSigner->publicKey());
        std::shared_ptr<SyncTransport> transport;
        if (carrier == Carrier::hub) {
            hub = InMemoryHub::make();
            transport = hub->endpoint(macID);
        } else {
            LocalTransport::Options options;
            options.listenAddress =
                asio::ip::make_address(carrier == Carrier::dualStackTCP ? "::" : "127.0.0.1");
            options.clock = clock.function();
            macTransport = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac(macName), options,
                                                nullptr);
            macTransport->start();
            transport = macTransport;
        }
        MacSyncHost::Parts parts;
        parts.signer = signer;
        parts.name = macName;
        parts.hostName = "workbench.local";
        parts.trust = trust;
        parts.keys = keys;
        parts.transport = transport;
        parts.validator = std::move(validator);
        parts.stopper = stopper;
        parts.tunnelLifetime = tunnelLifetime;
        parts.isShared = [this](const Server& server) {
            std::lock_guard lock(sharedLock);
            return shared.contains(server.endpoint.port);
        };
        parts.now = clock.function();
        // A pairing attempt's watch sleeps until the test wakes it.
        parts.sleep = sleeper.function();
        parts_ = parts;
        host = MacSyncHost::make(loop.executor(), std::move(parts));
        events.emplace(host->events());
    }

    // A new host in place of the old one, on the same stores and carrier
    // (as after a restart of the application), with `validator`.
    void rebuild(std::shared_ptr<CommandValidator> validator, std::shared_ptr<RemoteStopper> newStopper = nullptr) {
        host->stop();
        host.reset();
        events.reset();
        MacSyncHost::Parts parts = parts_;
        parts.validator = std::move(validator);
        if (newStopper) parts.stopper = std::move(newStopper);
        if (hub) parts.transport = hub->endpoint(macIDOf(*macSigner));
        host = MacSyncHost::make(loop.executor(), std::move(parts));
        events.emplace(host->events());
        start();
    }
    static std::string macIDOf(const DeviceSigner& signer) { return DeviceInfo::deriveID(signer.publicKey()); }

    ~HostBench() {
        if (host) host->stop();
        for (auto& transport : phoneTransports) transport->stop();
        if (macTransport) macTransport->stop();
    }

    std::string macID() const { return macIDOf(*macSigner); }

    // A phone joined to the host by this bench's carrier; not paired.
    // Over TCP it dials the computer at once and greets it with a hello.
    std::unique_ptr<ScriptedPhone> phone(std::string name = "Ada's phone") {
        std::shared_ptr<LocalTransport> dialler;
        auto made = std::make_unique<ScriptedPhone>(
            loop,
            [&](const std::string& id) -> std::shared_ptr<SyncTransport> {
                if (hub) return hub->endpoint(id);
                LocalTransport::Options options;
                options.clock = clock.function();
                dialler = LocalTransport::make(loop.executor(), id, LocalTransport::Role::phone(), options, nullptr);
                dialler->start();
                return dialler;
            },
            std::move(name), clock);
        made->macID = macID();
        if (dialler) {
            dialler->connect("127.0.0.1", *macTransport->port());
            phoneTransports.push_back(dialler);
        }
        return made;
    }

    // Runs an operation of the host and waits for it.
    template <typename Operation>
    auto run(Operation operation) {
        return loop.run(std::move(operation));
    }

    void start() {
        run([this]() -> asio::awaitable<void> { co_await host->start(); });
    }
    void publish(std::vector<Server> servers, bool canStop = true) {
        run([&]() -> asio::awaitable<void> { co_await host->publish(servers, canStop); });
    }

    MacHostEvent nextEvent() {
        auto event = loop.run([this]() -> asio::awaitable<std::optional<MacHostEvent>> {
            co_return co_await events->next();
        });
        if (!event) throw std::runtime_error("the event stream ended");
        return *event;
    }
    // Events waiting now, taken without waiting.
    std::size_t bufferedEvents() const { return events->bufferedCount(); }

    // Makes `phone` a paired phone without the pairing exchange.
    void trustPhone(ScriptedPhone& phone) {
        Bytes key = PairingCrypto::randomBytes(32);
        trust->add(phone.info(), clock.now());
        keys->inner.set(key, phone.id());
        phone.adopt(host->device(), key);
    }

    void share(std::uint16_t port) {
        std::lock_guard lock(sharedLock);
        shared.insert(port);
    }
    void unshare(std::uint16_t port) {
        std::lock_guard lock(sharedLock);
        shared.erase(port);
    }
    // Whether the computer's transport holds `deviceID`'s connection as proven.
    bool provenOnTheTransport(const std::string& deviceID) {
        for (const auto& line : macTransport->diagnostics()) {
            if (line.find("proven to be " + deviceID.substr(0, 8)) != std::string::npos) return true;
        }
        return false;
    }

    SyncTestLoop loop{2};
    HostTestClock clock;
    ManualSleeper sleeper;
    Carrier carrier;
    std::shared_ptr<SoftwareSigner> macSigner;
    std::shared_ptr<CountingSigner> signer;  // what the host signs with: macSigner, counted
    std::shared_ptr<CountingTrustStore> trust = std::make_shared<CountingTrustStore>();
    std::shared_ptr<CountingPairKeyStore> keys = std::make_shared<CountingPairKeyStore>();
    std::shared_ptr<ScriptedStopper> stopper = std::make_shared<ScriptedStopper>();
    std::shared_ptr<InMemoryHub> hub;
    std::shared_ptr<LocalTransport> macTransport;
    std::vector<std::shared_ptr<LocalTransport>> phoneTransports;
    std::shared_ptr<MacSyncHost> host;
    std::optional<MacHostEventStream> events;

private:
    std::mutex sharedLock;
    std::set<std::uint16_t> shared;
    MacSyncHost::Parts parts_;
};

// Readable failures.
inline std::string describe(const PairingPhase& phase) {
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, PairingPhase::Waiting>) return "waiting";
            if constexpr (std::is_same_v<C, PairingPhase::Verify>) return "verify(" + c.code + ", " + c.peer + ")";
            if constexpr (std::is_same_v<C, PairingPhase::WaitingForPeer>) return "waitingForPeer(" + c.code + ")";
            if constexpr (std::is_same_v<C, PairingPhase::Paired>) return "paired(" + c.device.name + ")";
            if constexpr (std::is_same_v<C, PairingPhase::Rejected>) return "rejected(" + c.message + ")";
            if constexpr (std::is_same_v<C, PairingPhase::Expired>) return "expired";
        },
        phase.value);
}

}  // namespace lanternfig::testing

namespace lanternfig {

inline void PrintTo(const PairingPhase& phase, std::ostream* out) { *out << testing::describe(phase); }

inline void PrintTo(const MacHostEvent& event, std::ostream* out) {
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, MacHostEvent::RemoteStop>) {
                *out << "remoteStop(" << c.deviceName << ", " << c.serverID << ", " << rawValue(c.result.outcome) << ")";
            } else if constexpr (std::is_same_v<C, MacHostEvent::RejectedCommand>) {
                *out << "rejectedCommand(" << c.deviceID << ", " << rawValue(c.reason) << ")";
            } else if constexpr (std::is_same_v<C, MacHostEvent::PairingChanged>) {
                *out << "pairingChanged(" << testing::describe(c.phase) << ")";
            } else if constexpr (std::is_same_v<C, MacHostEvent::TunnelOpened>) {
                *out << "tunnelOpened(" << c.deviceName << ", " << c.serverTitle << ", " << c.port << ")";
            } else if constexpr (std::is_same_v<C, MacHostEvent::TunnelClosed>) {
                *out << "tunnelClosed(" << c.phoneID << ", " << c.port << ")";
            } else {
                *out << "devicesChanged";
            }
        },
        event.value);
}

}  // namespace lanternfig

namespace lanternfig::testing {

// Once the witness's hello is answered, everything handed to the host
// before it has been handled: the host takes one envelope at a time. The
// hello comes a while after any earlier one, so that it is answered.
inline void hostHandledEverythingBefore(ScriptedPhone& witness) {
    witness.clock().advance(MacSyncHost::helloAnswerInterval);
    witness.hello();
    witness.receive(SyncEnvelope::Kind::state);
}

// Envelopes the computer handed to the hub for `deviceID`, of `kind`.
inline std::size_t sentTo(HostBench& bench, const std::string& deviceID, SyncEnvelope::Kind kind) {
    std::size_t count = 0;
    for (const auto& envelope : bench.hub->log()) {
        count += envelope.from == bench.macID() && envelope.to == deviceID && envelope.kind == kind;
    }
    return count;
}

}  // namespace lanternfig::testing
