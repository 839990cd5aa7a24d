#pragma once

// A phone sync client on the in-process hub with a scripted computer on the
// other end: the computer signs and seals with real keys and says exactly
// what a test scripts, faults included. Time is a hand-moved clock, and the
// client's waits for answers sleep until the test releases them.
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support/SyncCoding.h"
#include "Sync/Crypto/SealedChannel.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "Sync/Messages/MacAdvert.h"
#include "Sync/Messages/SyncSnapshot.h"
#include "Sync/Phone/PhoneSyncClient.h"
#include "Sync/Transport/InMemoryHub.h"
#include "Sync/Trust/InMemoryPairKeyStore.h"
#include "Sync/Trust/InMemoryTrustStore.h"
#include "testing/ManualSleeper.h"
#include "testing/SyncTestLoop.h"

namespace lanternfig::testing {

// The result of an operation begun with PhoneClientRig::begin; a generous
// limit only turns a hang into a failure.
template <typename T>
T within(std::future<T>& future) {
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        throw std::runtime_error("the call did not return");
    }
    return future.get();
}

// How a call that was to fail failed. It is read on the loop that threw
// it: an exception handed to the test's thread is released under reference
// counting that ThreadSanitizer cannot see (libstdc++ is not instrumented),
// which it then reports as a race.
template <typename Error>
struct Failure {
    typename Error::Case kind;
    std::string description;
};

// The failure of `operation`, or nothing when it returned.
template <typename Error, typename T>
asio::awaitable<std::optional<Failure<Error>>> failureOf(asio::awaitable<T> operation) {
    std::optional<Failure<Error>> failed;
    try {
        co_await std::move(operation);
    } catch (const Error& error) {
        failed = Failure<Error>{error.kind(), std::string(error.description())};
    }
    co_return failed;
}

template <typename Error>
std::optional<typename Error::Case> kindOf(const std::optional<Failure<Error>>& failure) {
    if (!failure) return std::nullopt;
    return failure->kind;
}

// A signer whose answers a test chooses, counting its calls.
class ScriptedSigner final : public DeviceSigner {
public:
    enum class Mode { sign, cancel, fail };

    Bytes publicKey() const override { return key_.publicKey(); }
    Bytes sign(ByteView data) const override {
        calls += 1;
        switch (mode.load()) {
            case Mode::cancel: throw SignError::cancelled();
            case Mode::fail: throw SignError::failed("the key is gone");
            case Mode::sign: break;
        }
        return key_.sign(data);
    }

    std::atomic<Mode> mode{Mode::sign};
    mutable std::atomic<int> calls{0};

private:
    SoftwareSigner key_ = SoftwareSigner::generate();
};

// What the scripted computer may do wrong when it sends a signed message.
struct Fault {
    std::optional<std::string> domain;        // sign under another domain
    const DeviceSigner* signWith = nullptr;   // another device's key
    std::optional<std::string> signerID;      // the signer field names someone else
    bool flipSignature = false;
    std::optional<Bytes> key;                 // seal under another key
    std::optional<std::string> sealedFor;     // seal for another recipient
    std::optional<std::string> from;          // the envelope claims another sender
};

class PhoneClientRig {
public:
    static constexpr double commandLifetime = 45;

    SyncTestLoop loop{3};
    std::shared_ptr<InMemoryHub> hub = InMemoryHub::make();
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1.9e9);
    ManualSleeper sleeper;
    std::shared_ptr<ScriptedSigner> phoneSigner = std::make_shared<ScriptedSigner>();
    std::shared_ptr<InMemoryTrustStore> trust = std::make_shared<InMemoryTrustStore>();
    std::shared_ptr<InMemoryPairKeyStore> keys = std::make_shared<InMemoryPairKeyStore>();
    std::shared_ptr<PhoneSyncClient> client;
    std::string phoneID;
    PhoneClientEventStream eventStream = PhoneClientEventStream::make().first;

    // The scripted computer.
    SoftwareSigner macSigner = SoftwareSigner::generate();
    DeviceInfo mac = DeviceInfo::make("Studio", DeviceRole::mac, macSigner.publicKey());
    Bytes pairKey = Bytes(32, 0x5a);
    std::unique_ptr<SyncTransport> macEnd = hub->endpoint(mac.id);
    EnvelopeStream macInbox = macEnd->subscribe(mac.id);
    std::uint64_t sequence = 0;

    explicit PhoneClientRig(std::function<std::uint16_t(std::uint16_t)> listenPort = {}) {
        PhoneSyncClient::Parts parts;
        parts.signer = phoneSigner;
        parts.name = "Pocket";
        parts.trust = trust;
        parts.keys = keys;
        parts.transport = std::shared_ptr<SyncTransport>(hub->endpoint("phone"));
        parts.commandLifetime = commandLifetime;
        parts.tunnelListenPort = std::move(listenPort);
        parts.now = [s = seconds] { return Timestamp::fromSeconds(s->load()); };
        parts.sleep = sleeper.function();
        client = PhoneSyncClient::make(loop.executor(), std::move(parts));
        phoneID = client->device().id;
        eventStream = client->events();
    }

    ~PhoneClientRig() {
        loop.run([&]() -> asio::awaitable<void> {
            co_await client->closeAllTunnels();
            co_await client->stop();
        });
        sleeper.wakeAll();
    }

    Timestamp now() const { return Timestamp::fromSeconds(seconds->load()); }

    template <typename T>
    T await(asio::awaitable<T> operation) {
        return loop.run([&]() -> asio::awaitable<T> { co_return co_await std::move(operation); });
    }
    void await(asio::awaitable<void> operation) {
        loop.run([&]() -> asio::awaitable<void> { co_await std::move(operation); });
    }
    // Starts an operation without waiting for it.
    template <typename T>
    std::future<T> begin(asio::awaitable<T> operation) {
        return asio::co_spawn(loop.executor(), std::move(operation), asio::use_future);
    }

    // Starts a call that is to fail without waiting for it.
    template <typename Error, typename T>
    std::future<std::optional<Failure<Error>>> beginFailing(asio::awaitable<T> operation) {
        return begin(failureOf<Error>(std::move(operation)));
    }

    void start() { await(client->start()); }
    // The computer is paired on the phone, with the rig's pair key.
    void pair() {
        trust->add(mac, now());
        keys->set(pairKey, mac.id);
    }

    // ---- what the computer sends ----

    void deliver(const SyncEnvelope& envelope) { hub->deliver(envelope); }

    SyncEnvelope plain(SyncEnvelope::Kind kind, Bytes body, const std::string& from) const {
        return SyncEnvelope{SyncEnvelope::freshID(), kind, from, phoneID, std::move(body), now()};
    }
    SyncEnvelope advert(const std::string& from, const std::string& name, std::optional<bool> pairing = true) const {
        const std::string body = encodeMacAdvert(MacAdvert{name, pairing});
        return plain(SyncEnvelope::Kind::advert, Bytes(body.begin(), body.end()), from);
    }

    // A signed, sealed message from the computer, as the fault says.
    SyncEnvelope sealed(SyncEnvelope::Kind kind, std::string_view domain, const Json& payload,
                        const Fault& fault = {}) const {
        const std::string json = SyncCoding::encode(payload);
        const DeviceSigner& signer = fault.signWith ? *fault.signWith : macSigner;
        SignedMessage message = SignedMessage::signPayload(bytesOfText(json), fault.domain.value_or(std::string(domain)),
                                                           fault.signerID.value_or(mac.id), signer);
        if (fault.flipSignature) message.signature[5] ^= 0x01;
        const std::string from = fault.from.value_or(mac.id);
        const Bytes key = fault.key.value_or(pairKey);
        const std::string text = encodeSignedMessage(message);
        auto body = SealedChannel::seal(bytesOfText(text), key,
                                        SealedChannel::aad(kind, from, fault.sealedFor.value_or(phoneID)));
        return SyncEnvelope{SyncEnvelope::freshID(), kind, from, phoneID, *body, now()};
    }

    SyncSnapshot snapshot(std::uint64_t sequenceNumber, std::string name = "Studio") const {
        SyncSnapshot snap;
        snap.macID = mac.id;
        snap.macName = std::move(name);
        snap.generatedAt = now();
        snap.sequence = sequenceNumber;
        snap.canStopServers = true;
        ServerSnapshot server;
        server.id = "00112233445566ff";
        server.port = 5173;
        server.processName = "node";
        snap.servers.push_back(server);
        return snap;
    }
    SyncEnvelope state(const SyncSnapshot& snap, const Fault& fault = {}) const {
        return sealed(SyncEnvelope::Kind::state, SignedDomain::snapshot, toJson(snap), fault);
    }

    // ---- what the phone sent ----

    // The next envelope that reached the computer's end.
    SyncEnvelope fromPhone() {
        auto envelope = loop.run([&]() -> asio::awaitable<std::optional<SyncEnvelope>> {
            co_return co_await macInbox.next();
        });
        if (!envelope) throw std::runtime_error("the computer's inbox ended");
        return *envelope;
    }
    // Every envelope the phone handed to the hub so far.
    std::vector<SyncEnvelope> sentByPhone() const {
        std::vector<SyncEnvelope> sent;
        for (auto& envelope : hub->log()) {
            if (envelope.from == phoneID) sent.push_back(envelope);
        }
        return sent;
    }
    // The signed message in a sealed envelope from the phone.
    SignedMessage opened(const SyncEnvelope& envelope) const {
        auto plaintext = SealedChannel::open(envelope.body, pairKey, SealedChannel::aad(envelope));
        if (!plaintext) throw std::runtime_error("the phone's envelope does not open under the pair key");
        return decodeSignedMessage(textOfBytes(*plaintext));
    }

    // ---- ordering ----

    // Once this returns, the client has handled everything delivered before:
    // it handles envelopes in order, and this advert is the last of them.
    void settle() {
        const std::string id = "ffffffffffffffffffffffff" + std::to_string(10000000 + ++barriers_);
        deliver(advert(id, "~settle"));
        bool seen = eventually([&] {
            auto listed = await(client->availableMacs());
            for (const auto& m : listed) {
                if (m.id == id) return true;
            }
            return false;
        });
        if (!seen) throw std::runtime_error("the client handled nothing");
    }

    // The events yielded since the last call. After `settle` nothing the
    // client yielded for what came before is missing.
    std::vector<PhoneClientEvent> takeEvents() {
        return loop.run([&]() -> asio::awaitable<std::vector<PhoneClientEvent>> {
            std::vector<PhoneClientEvent> taken;
            for (std::size_t n = eventStream.bufferedCount(); n > 0; --n) {
                if (auto event = co_await eventStream.next()) taken.push_back(std::move(*event));
            }
            co_return taken;
        });
    }
    // Waits for the next event.
    PhoneClientEvent nextEvent() {
        auto event = loop.run([&]() -> asio::awaitable<std::optional<PhoneClientEvent>> {
            co_return co_await eventStream.next();
        });
        if (!event) throw std::runtime_error("the event stream ended");
        return *event;
    }
    static bool isStateChanged(const PhoneClientEvent& event) {
        return event.as<PhoneClientEvent::StateChanged>() != nullptr;
    }

    std::optional<MacState> macState() {
        for (auto& state : await(client->macs())) {
            if (state.mac.id == mac.id) return state;
        }
        return std::nullopt;
    }

private:
    int barriers_ = 0;
};

}  // namespace lanternfig::testing
