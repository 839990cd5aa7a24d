#pragma once

// Phone clients against the computer's real sync host over loopback TCP:
// each phone has its own signing key, in-memory stores and local transport,
// and finds the computer by its address or through a fake service discovery.
// The host and the phones share one hand-moved clock; the phones' waits for
// answers end only when a test wakes their sleeper.
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sync/Pairing/PairingCrypto.h"
#include "Sync/Phone/PhoneSyncClient.h"
#include "testing/FakeDiscovery.h"
#include "testing/PhoneClientRig.h"
#include "testing/Servers.h"
#include "tests/Sync/Host/HostBench.h"

namespace lanternfig::testing {

struct PhoneEnd {
    // How the phone learns where the computer listens.
    enum class Reach { address, discovery };

    std::shared_ptr<SoftwareSigner> signer = std::make_shared<SoftwareSigner>(SoftwareSigner::generate());
    std::shared_ptr<InMemoryTrustStore> trust = std::make_shared<InMemoryTrustStore>();
    std::shared_ptr<InMemoryPairKeyStore> keys = std::make_shared<InMemoryPairKeyStore>();
    std::shared_ptr<FakeDiscovery> discovery;
    std::shared_ptr<LocalTransport> transport;
    std::shared_ptr<PhoneSyncClient> client;
    ManualSleeper sleeper;
    PhoneClientEventStream events = PhoneClientEventStream::make().first;

    std::string id() const { return client->device().id; }
};

class PhoneHostRig {
public:
    // A started host with the bench's scripted stopper, or with `stopper`.
    explicit PhoneHostRig(std::shared_ptr<RemoteStopper> stopper = nullptr) {
        if (stopper) {
            bench.rebuild(nullptr, std::move(stopper));
        } else {
            bench.start();
        }
    }
    ~PhoneHostRig() {
        for (auto& phone : phones_) {
            bench.loop.run([&]() -> asio::awaitable<void> {
                co_await phone->client->closeAllTunnels();
                co_await phone->client->stop();
            });
            phone->sleeper.wakeAll();
            phone->transport->stop();
        }
    }

    // A started phone client, not paired, dialling the computer (or `port`
    // on loopback in its place, such as a proxy's).
    PhoneEnd& addPhone(std::string name = "Ada's phone", PhoneEnd::Reach reach = PhoneEnd::Reach::address,
                       std::optional<std::uint16_t> port = std::nullopt) {
        auto phone = std::make_unique<PhoneEnd>();
        const std::string id = DeviceInfo::deriveID(phone->signer->publicKey());
        LocalTransport::Options options;
        options.clock = bench.clock.function();
        options.reconnectInterval = std::chrono::milliseconds(100);
        if (reach == PhoneEnd::Reach::discovery) phone->discovery = std::make_shared<FakeDiscovery>();
        phone->transport =
            LocalTransport::make(bench.loop.executor(), id, LocalTransport::Role::phone(), options, phone->discovery);
        PhoneSyncClient::Parts parts;
        parts.signer = phone->signer;
        parts.name = std::move(name);
        parts.trust = phone->trust;
        parts.keys = phone->keys;
        parts.transport = phone->transport;
        parts.commandLifetime = 30;
        parts.now = bench.clock.function();
        parts.sleep = phone->sleeper.function();
        phone->client = PhoneSyncClient::make(bench.loop.executor(), std::move(parts));
        phone->events = phone->client->events();
        PhoneSyncClient& client = *phone->client;
        bench.run([&]() -> asio::awaitable<void> { co_await client.start(); });
        phone->transport->start();
        if (reach == PhoneEnd::Reach::discovery) {
            DiscoveredService service;
            service.id = bench.macID();
            service.name = "Workbench";
            service.endpoint = {asio::ip::make_address("127.0.0.1"), port.value_or(*bench.macTransport->port())};
            phone->discovery->publish({service});
        } else {
            phone->transport->connect("127.0.0.1", port.value_or(*bench.macTransport->port()));
        }
        phones_.push_back(std::move(phone));
        return *phones_.back();
    }

    template <typename T>
    T await(asio::awaitable<T> operation) {
        return bench.loop.run([&]() -> asio::awaitable<T> { co_return co_await std::move(operation); });
    }
    void await(asio::awaitable<void> operation) {
        bench.loop.run([&]() -> asio::awaitable<void> { co_await std::move(operation); });
    }
    // Starts an operation without waiting for it.
    template <typename T>
    std::future<T> begin(asio::awaitable<T> operation) {
        return asio::co_spawn(bench.loop.executor(), std::move(operation), asio::use_future);
    }

    // Starts a call that is to fail without waiting for it (see Failure).
    template <typename Error, typename T>
    std::future<std::optional<Failure<Error>>> beginFailing(asio::awaitable<T> operation) {
        return begin(failureOf<Error>(std::move(operation)));
    }
    // How a call that is to fail failed; nothing when it returned.
    template <typename Error, typename T>
    std::optional<typename Error::Case> failure(asio::awaitable<T> operation) {
        auto future = beginFailing<Error>(std::move(operation));
        return kindOf(within(future));
    }

    std::string macID() const { return bench.macID(); }
    bool openWindow(double seconds = 120) {
        return bench.run([&] { return bench.host->openPairing(seconds); });
    }
    void hostConfirms(bool matches) {
        bench.run([&] { return bench.host->confirmPairing(matches); });
    }
    std::optional<PairingPhase> hostPhase() {
        return bench.run([&] { return bench.host->pairingPhase(); });
    }
    std::optional<PairingPhase> phonePhase(PhoneEnd& phone) { return await(phone.client->pairingPhase()); }

    // Waits until the phone lists the computer as one to pair with.
    std::optional<DiscoveredMac> listed(PhoneEnd& phone) {
        std::optional<DiscoveredMac> found;
        eventually([&] {
            for (auto& mac : await(phone.client->availableMacs())) {
                if (mac.id == macID()) found = mac;
            }
            return found.has_value();
        });
        return found;
    }

    // Waits until the phone's pairing phase satisfies `condition`.
    template <typename Condition>
    bool phoneReaches(PhoneEnd& phone, Condition condition) {
        return eventually([&] {
            auto phase = phonePhase(phone);
            return phase && condition(*phase);
        });
    }
    template <typename Condition>
    bool hostReaches(Condition condition) {
        return eventually([&] {
            auto phase = hostPhase();
            return phase && condition(*phase);
        });
    }
    static bool isVerify(const PairingPhase& phase) { return phase.is<PairingPhase::Verify>(); }
    static bool isPaired(const PairingPhase& phase) { return phase.is<PairingPhase::Paired>(); }
    static bool isFinal(const PairingPhase& phase) { return !phase.isRunning(); }

    // With the window open, the phone commits and both sides come to show a
    // code; the code, the same on both, or empty when they never got there.
    std::string reachVerify(PhoneEnd& phone) {
        if (!listed(phone) || !openWindow()) return {};
        await(phone.client->beginPairing(macID(), PairingCrypto::randomBytes(16)));
        if (!phoneReaches(phone, isVerify) || !hostReaches(isVerify)) return {};
        const std::string code = phonePhase(phone)->as<PairingPhase::Verify>()->code;
        return hostPhase()->as<PairingPhase::Verify>()->code == code ? code : std::string();
    }

    // A full pairing, the computer's user confirming first or last.
    bool pair(PhoneEnd& phone, bool computerConfirmsFirst = true) {
        return !reachVerify(phone).empty() && confirmBoth(phone, computerConfirmsFirst);
    }

    // From both showing the code, both accept: `between` runs once the first
    // side's accept has reached the other.
    bool confirmBoth(PhoneEnd& phone, bool computerConfirmsFirst, const std::function<void()>& between = {}) {
        if (computerConfirmsFirst) {
            hostConfirms(true);
            // The phone shows nothing of the computer's accept until it completes.
            if (!eventually([&] { return phoneReceived(phone, SyncEnvelope::Kind::pairDecision); })) return false;
            if (between) between();
            await(phone.client->confirmPairing(true));
        } else {
            await(phone.client->confirmPairing(true));
            if (!eventually([&] { return hostReceived(SyncEnvelope::Kind::pairDecision, phone); })) return false;
            if (between) between();
            hostConfirms(true);
        }
        return phoneReaches(phone, isPaired) && hostReaches(isPaired);
    }

    // Whether the computer's transport has received an envelope of `kind`
    // from the phone, and the phone's from the computer; their logs say.
    bool hostReceived(SyncEnvelope::Kind kind, const PhoneEnd& phone) {
        return logged(*bench.macTransport, kind, phone.id());
    }
    bool phoneReceived(const PhoneEnd& phone, SyncEnvelope::Kind kind) {
        return logged(*phone.transport, kind, macID());
    }
    static bool logged(const LocalTransport& transport, SyncEnvelope::Kind kind, const std::string& from) {
        const std::string line = "received " + std::string(rawValue(kind)) + " from " + from.substr(0, 8);
        return std::ranges::any_of(transport.diagnostics(),
                                   [&](const std::string& l) { return l.find(line) != std::string::npos; });
    }

    // The phone's view of the computer, once it satisfies `condition`.
    template <typename Condition>
    std::optional<MacState> stateWhen(PhoneEnd& phone, Condition condition) {
        std::optional<MacState> found;
        eventually([&] {
            for (auto& state : await(phone.client->macs())) {
                if (state.mac.id == macID() && condition(state)) found = state;
            }
            return found.has_value();
        });
        return found;
    }
    // The snapshot the phone holds once it lists `serverID`.
    std::optional<SyncSnapshot> snapshotListing(PhoneEnd& phone, const std::string& serverID) {
        auto state = stateWhen(phone, [&](const MacState& s) {
            return s.snapshot && std::ranges::any_of(s.snapshot->servers, [&](auto& x) { return x.id == serverID; });
        });
        if (!state) return std::nullopt;
        return state->snapshot;
    }

    // The computer lists and shares a web server on `port`; once the phone
    // has the snapshot listing it, the server, else nothing.
    std::optional<Server> publishShared(PhoneEnd& phone, std::uint16_t port) {
        Server server = makeServer(makeEndpoint(port), makeProcess(4242, "python3"));
        bench.share(port);
        bench.publish({server}, true);
        if (!snapshotListing(phone, server.id)) return std::nullopt;
        return server;
    }

    // Ends the phone's waits for answers once `waits` of them have begun, as
    // their time-outs would. A request's wait begins once it was sent.
    static bool timeOut(PhoneEnd& phone, std::size_t waits = 1) {
        if (!eventually([&] { return phone.sleeper.pending().size() >= waits; })) return false;
        phone.sleeper.wakeAll();
        return true;
    }

    HostBench bench{HostBench::Carrier::loopbackTCP};

private:
    std::vector<std::unique_ptr<PhoneEnd>> phones_;
};

}  // namespace lanternfig::testing
