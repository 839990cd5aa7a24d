// A paired phone's lists while others say hello in its name. The phone
// speaks only the wire: for each list it dials the computer's listener,
// writes a hello frame by hand and reads frames until a sealed snapshot
// comes, which it opens with its pair key and checks against the computer's
// key. Strangers who know its id (it travels in the clear) say hello in its
// name over and over. Every list is answered on its own connection within
// two seconds of the host's clock, and however many ask, the phone costs
// about one signature a second; so too while someone crowds the phone's own
// address (or /64) with silent connections, re-dialling each one the
// computer closes to make room. The host's clock and sleeps are the test's.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostBench.h"
#include "Sync/Crypto/SealedChannel.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Messages/SyncSnapshot.h"
#include "testing/LoopbackAddress.h"
#include "testing/RawSyncPeer.h"
#include "testing/Servers.h"

using namespace lanternfig;
using namespace lanternfig::testing;
using Kind = SyncEnvelope::Kind;

namespace {

SyncEnvelope helloInTheNameOf(const std::string& deviceID, Timestamp at) {
    return SyncEnvelope{SyncEnvelope::freshID(), Kind::advert, deviceID, std::nullopt, {}, at};
}

// The computer's listener as a peer at `source` dials it: over IPv6 from an IPv6 address.
asio::ip::tcp::endpoint computerFor(HostBench& bench, const std::string& source) {
    const bool v6 = asio::ip::make_address(source).is_v6();
    return {asio::ip::make_address(v6 ? "::1" : "127.0.0.1"), *bench.macTransport->port()};
}

// A paired phone that writes and reads the sync frames by hand.
class ListingPhone {
public:
    ListingPhone(HostBench& bench, asio::io_context& io, const std::string& name)
        : bench_(bench), io_(io), signer_(SoftwareSigner::generate()),
          info_(DeviceInfo::make(name, DeviceRole::phone, signer_.publicKey())),
          key_(PairingCrypto::randomBytes(32)) {
        bench.trust->add(info_, bench.clock.now());
        bench.keys->inner.set(key_, info_.id);
    }
    const std::string& id() const { return info_.id; }

    // A list: a new connection from `source`, and a hello on it.
    std::unique_ptr<RawSyncPeer> list(const std::string& source) {
        auto connection = std::make_unique<RawSyncPeer>(io_, computerFor(bench_, source), source);
        connection->send(helloInTheNameOf(info_.id, bench_.clock.now()));
        return connection;
    }
    // The next snapshot on `connection`, opened and checked (past the
    // computer's adverts); nothing when the connection gave none within 30 s.
    std::optional<SyncSnapshot> snapshotOn(RawSyncPeer& connection) {
        while (auto envelope = connection.receive()) {
            if (envelope->kind == Kind::state) return open(*envelope);
        }
        return std::nullopt;
    }
    // A snapshot that has come on `connection` already; nothing otherwise.
    std::optional<SyncSnapshot> snapshotWaitingOn(RawSyncPeer& connection) {
        while (connection.available() > 0) {
            auto envelope = connection.receive();
            if (!envelope) return std::nullopt;
            if (envelope->kind == Kind::state) return open(*envelope);
        }
        return std::nullopt;
    }

private:
    SyncSnapshot open(const SyncEnvelope& envelope) {
        EXPECT_EQ(envelope.to, info_.id);
        auto plain = SealedChannel::open(envelope.body, key_, SealedChannel::aad(envelope));
        if (!plain) throw std::runtime_error("the snapshot did not open under the pair key");
        const SignedMessage message = decodeSignedMessage(textOfBytes(*plain));
        const DeviceInfo& computer = bench_.host->device();
        if (message.signer != computer.id) throw std::runtime_error("signed by another device");
        return message.open(SignedDomain::snapshot, computer.publicKey, syncSnapshotFromJson);
    }

    HostBench& bench_;
    asio::io_context& io_;
    SoftwareSigner signer_;
    DeviceInfo info_;
    Bytes key_;
};

// Moves the host's clock on by `seconds` and ends its one sleep going on
// (once it has begun): held hellos wait no longer than their second.
void heldSecondEnds(HostBench& bench, double seconds) {
    ASSERT_TRUE(eventually([&] { return bench.sleeper.pending().size() == 1; })) << "no answer is waiting";
    EXPECT_LE(bench.sleeper.pending().front(), MacSyncHost::helloAnswerInterval);
    bench.clock.advance(seconds);
    bench.sleeper.wakeAll();
}

struct HelloRig {
    explicit HelloRig(HostBench::Carrier carrier = HostBench::Carrier::loopbackTCP) : bench(carrier) {
        bench.start();
        bench.publish({makeServer(5173, 4242, "vite")});
    }
    asio::ip::tcp::endpoint listener() const {
        return {asio::ip::make_address("127.0.0.1"), *bench.macTransport->port()};
    }
    // Sends with `send` what `deviceID` says, then waits until the host has
    // done all it does with it. The host looks up the sender of everything it
    // takes, but reads its clock and holds or answers after that look-up, and
    // looks the phone up again to seal an answer: only once it has looked up
    // the sender of the witness's hello, sent next, has it finished (it takes
    // one envelope at a time). A clock moved on before that would move the
    // host's view of when the hello came.
    void took(const std::string& deviceID, const std::function<void()>& send) {
        const std::size_t before = bench.trust->lookupsOf(deviceID);
        send();
        ASSERT_TRUE(eventually([&] { return bench.trust->lookupsOf(deviceID) > before; })) << "the host took nothing";
        const std::size_t witnessed = bench.trust->lookupsOf(witnessID);
        witness.send(helloInTheNameOf(witnessID, bench.clock.now()));
        ASSERT_TRUE(eventually([&] { return bench.trust->lookupsOf(witnessID) > witnessed; }))
            << "the host never got to the witness";
    }

    HostBench bench;
    asio::io_context io;
    // A device the computer does not know: its hellos are looked up and dropped.
    const std::string witnessID = DeviceInfo::deriveID(SoftwareSigner::generate().publicKey());
    RawSyncPeer witness{io, listener(), "127.0.0.99"};
};

}  // namespace

TEST(MacSyncHostHellos, AStrangerSayingHelloEverySecondInThePhonesNameHoldsBackNoneOfItsLists) {
    HelloRig rig;
    HostBench& bench = rig.bench;
    ListingPhone phone(bench, rig.io, "Ada's phone");
    RawSyncPeer stranger(rig.io, rig.listener(), "127.0.0.9");
    const int signaturesBefore = bench.signer->signatures;

    for (int second = 0; second < 4; ++second) {
        SCOPED_TRACE("second " + std::to_string(second));
        // The stranger's hello comes first in each second; the phone lists 0.3 s later.
        rig.took(phone.id(), [&] { stranger.send(helloInTheNameOf(phone.id(), bench.clock.now())); });
        bench.clock.advance(0.3);
        const Timestamp asked = bench.clock.now();
        std::unique_ptr<RawSyncPeer> list;
        rig.took(phone.id(), [&] { list = phone.list("127.0.0.2"); });
        heldSecondEnds(bench, 0.7);
        auto snapshot = phone.snapshotOn(*list);
        ASSERT_TRUE(snapshot) << "the list was never answered";
        EXPECT_LE(snapshot->generatedAt - asked, 2.0);
        ASSERT_EQ(snapshot->servers.size(), 1u);
        EXPECT_EQ(snapshot->servers.front().port, 5173);
    }
    // The stranger was answered too, on its own connection (a hello proves
    // nothing): one snapshot at the first hello, then one as each second ended.
    EXPECT_EQ(bench.signer->signatures - signaturesBefore, 5);
}

TEST(MacSyncHostHellos, SixStrangersEveryFiveMillisecondsHoldBackNoneOfThePhonesLists) {
    HelloRig rig;
    HostBench& bench = rig.bench;
    ListingPhone phone(bench, rig.io, "Ada's phone");
    std::vector<std::unique_ptr<RawSyncPeer>> strangers;
    for (int i = 0; i < 6; ++i) {
        strangers.push_back(
            std::make_unique<RawSyncPeer>(rig.io, rig.listener(), "127.0.0." + std::to_string(11 + i)));
    }
    struct List {
        std::unique_ptr<RawSyncPeer> connection;
        Timestamp asked;
        std::optional<SyncSnapshot> snapshot;
    };
    std::vector<List> lists;
    const Timestamp start = bench.clock.now();
    const int signaturesBefore = bench.signer->signatures;
    std::size_t hellos = bench.trust->lookupsOf(phone.id());

    // Every 50 ms of the host's clock: the host catches up with what was
    // sent, its sleep (if one has begun) ends, and answers are read.
    const auto checkpoint = [&] {
        ASSERT_TRUE(eventually([&] { return bench.trust->lookupsOf(phone.id()) >= hellos; }));
        bench.sleeper.wakeAll();
        for (auto& list : lists) {
            if (!list.snapshot) list.snapshot = phone.snapshotWaitingOn(*list.connection);
        }
    };
    // Two seconds of hellos: six every 5 ms, and a list every 250 ms, each
    // on its own connection from an address of its own.
    for (int step = 1; step <= 400; ++step) {
        bench.clock.advance(0.005);
        for (auto& stranger : strangers) stranger->send(helloInTheNameOf(phone.id(), bench.clock.now()));
        hellos += strangers.size();
        if (step % 50 == 0) {
            lists.push_back({phone.list("127.0.0." + std::to_string(30 + lists.size())), bench.clock.now(), {}});
            hellos += 1;
        }
        if (step % 10 == 0) checkpoint();
    }
    // Then the clock moves on until the lists still waiting are answered:
    // a woken host either answers them or sleeps again, until it is time.
    const auto allAnswered = [&] {
        for (auto& list : lists) {
            if (!list.snapshot) list.snapshot = phone.snapshotWaitingOn(*list.connection);
        }
        return std::all_of(lists.begin(), lists.end(), [](const List& list) { return list.snapshot.has_value(); });
    };
    for (int step = 0; step < 60 && !allAnswered(); ++step) {
        bench.clock.advance(0.05);
        checkpoint();
        // Neither: nothing is waiting to answer them, and nothing ever will.
        if (!eventually([&] { return allAnswered() || !bench.sleeper.pending().empty(); })) break;
    }

    ASSERT_EQ(lists.size(), 8u);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE("list " + std::to_string(i));
        ASSERT_TRUE(lists[i].snapshot) << "never answered";
        EXPECT_LE(lists[i].snapshot->generatedAt - lists[i].asked, 2.0);
    }
    // About one signature a second of the host's clock, however many asked.
    const double seconds = bench.clock.now() - start;
    EXPECT_LE(bench.signer->signatures - signaturesBefore, static_cast<int>(seconds) + 2) << seconds << " s";
}

TEST(MacSyncHostHellos, ListsStartedTogetherAreAllAnsweredWithOneSignaturePerPhone) {
    HelloRig rig;
    HostBench& bench = rig.bench;
    const int signaturesBefore = bench.signer->signatures;

    // Five phones list at once: each is answered at once.
    std::vector<std::unique_ptr<ListingPhone>> phones;
    std::vector<std::unique_ptr<RawSyncPeer>> lists;
    for (int i = 0; i < 5; ++i) {
        phones.push_back(std::make_unique<ListingPhone>(bench, rig.io, "Phone " + std::to_string(i)));
    }
    for (int i = 0; i < 5; ++i) lists.push_back(phones[i]->list("127.0.0." + std::to_string(40 + i)));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(phones[i]->snapshotOn(*lists[i])) << "phone " << i;
    EXPECT_EQ(bench.signer->signatures - signaturesBefore, 5);

    // One phone starts three lists together, each on its connection: the
    // first is answered at once, the other two together when the second ends.
    bench.clock.advance(MacSyncHost::helloAnswerInterval);
    ListingPhone& phone = *phones.front();
    std::vector<std::unique_ptr<RawSyncPeer>> together;
    for (int i = 0; i < 3; ++i) {
        rig.took(phone.id(), [&] { together.push_back(phone.list("127.0.0." + std::to_string(50 + i))); });
    }
    heldSecondEnds(bench, 1.0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(phone.snapshotOn(*together[i])) << "list " << i;
    EXPECT_EQ(bench.signer->signatures - signaturesBefore, 7);
}

TEST(MacSyncHostHellos, HellosHeldForAPhoneThatIsRemovedMeanwhileGetNothing) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    phone->hello();
    phone->snapshot();
    phone->hello();  // held for the end of the second
    ASSERT_TRUE(eventually([&] { return bench.sleeper.pending().size() == 1; }));
    bench.run([&]() -> asio::awaitable<void> { co_await bench.host->revoke(phone->id()); });
    bench.clock.advance(MacSyncHost::helloAnswerInterval);
    bench.sleeper.wakeAll();
    // Another phone's hello is answered after anything the host had left to do.
    auto witness = bench.phone("Witness");
    bench.trustPhone(*witness);
    hostHandledEverythingBefore(*witness);
    EXPECT_EQ(sentTo(bench, phone->id(), Kind::state), 1u);
    EXPECT_TRUE(bench.sleeper.pending().empty());
}

namespace {

// Someone who holds silent connections from one address and dials again
// whenever the computer closes one of them.
class Crowd {
public:
    Crowd(asio::io_context& io, asio::ip::tcp::endpoint computer, std::string source, std::size_t size)
        : io_(io), computer_(std::move(computer)), source_(std::move(source)) {
        for (std::size_t i = 0; i < size; ++i) dial();
    }
    // Waits until the computer has closed one of the crowd's connections or
    // `other`, then dials again for each of the crowd's it closed: false
    // when it closed `other`, or nothing within 30 s.
    bool redialWhenClosed(RawSyncPeer& other) {
        const auto closed = [this] {
            return std::any_of(open_.begin(), open_.end(), [](const auto& peer) { return peer->hungUp(); });
        };
        if (!eventually([&] { return closed() || other.hungUp(); }, std::chrono::seconds(30))) return false;
        if (other.hungUp()) return false;
        const auto before = open_.size();
        std::erase_if(open_, [](const auto& peer) { return peer->hungUp(); });
        for (auto count = open_.size(); count < before; ++count) dial();
        ++redials_;
        return true;
    }
    int redials() const { return redials_; }

private:
    void dial() { open_.push_back(std::make_unique<RawSyncPeer>(io_, computer_, source_)); }

    asio::io_context& io_;
    asio::ip::tcp::endpoint computer_;
    std::string source_;
    std::vector<std::unique_ptr<RawSyncPeer>> open_;
    int redials_ = 0;
};

// Where the phone lists from, where the crowd dials from (the phone's
// address or /64), and where a stranger says hello in the phone's name.
struct Addresses {
    std::string phone;
    std::string crowd;
    std::string stranger;
};

// Ten lists, one a second of the host's clock, each held for the end of
// its second by a stranger's hello in the phone's name just before it;
// while it is held, the crowd of eight sees a dozen of its connections
// closed and dials again each time. Each list is answered on its own
// connection within 2 s, at one signature a second.
void listsWhileACrowdRedials(HelloRig& rig, const Addresses& at) {
    HostBench& bench = rig.bench;
    ListingPhone phone(bench, rig.io, "Ada's phone");
    RawSyncPeer stranger(rig.io, computerFor(bench, at.stranger), at.stranger);
    Crowd crowd(rig.io, computerFor(bench, at.crowd), at.crowd, LocalTransport::Options{}.maxUnprovenPerAddress);
    const int signaturesBefore = bench.signer->signatures;

    for (int list = 0; list < 10; ++list) {
        SCOPED_TRACE("list " + std::to_string(list));
        rig.took(phone.id(), [&] { stranger.send(helloInTheNameOf(phone.id(), bench.clock.now())); });
        bench.clock.advance(0.3);
        const Timestamp asked = bench.clock.now();
        std::unique_ptr<RawSyncPeer> connection;
        rig.took(phone.id(), [&] { connection = phone.list(at.phone); });
        for (int closed = 0; closed < 12; ++closed) {
            ASSERT_TRUE(crowd.redialWhenClosed(*connection))
                << "the computer closed the list's connection while its answer was held (after the crowd dialled "
                << crowd.redials() << " times)";
        }
        heldSecondEnds(bench, 0.7);
        auto snapshot = phone.snapshotOn(*connection);
        ASSERT_TRUE(snapshot) << "the list was never answered";
        EXPECT_LE(snapshot->generatedAt - asked, 2.0);
    }
    // The stranger's first hello at once, then one snapshot as each second ended.
    EXPECT_EQ(bench.signer->signatures - signaturesBefore, 11);
}

}  // namespace

TEST(MacSyncHostCrowdedHellos, ListsFromAnAddressACrowdRedialsFromAreAnswered) {
    HelloRig rig;
    listsWhileACrowdRedials(rig, {"127.0.0.2", "127.0.0.2", "127.0.0.9"});
}

// As on a local network's Wi-Fi, where every device has an address of the same /64.
TEST(MacSyncHostCrowdedHellos, ListsFromASlash64ACrowdRedialsFromAreAnswered) {
    const Addresses at{"fd00:66::2", "fd00:66::3", "fd00:67::9"};
    const char* network = std::getenv("LANTERNFIG_TEST_NETWORK");
    if (!network || std::string(network) != "private") {
        GTEST_SKIP() << "SKIPPED LOUDLY: loopback addresses are added only on a network of the test's own ("
                     << (network ? network : "not started by lanternfig-private-network") << ")";
    }
    for (const std::string& address : {at.phone, at.crowd, at.stranger}) {
        if (auto why = addLoopbackAddress(address, 64)) GTEST_SKIP() << "SKIPPED LOUDLY: " << *why;
    }
    HelloRig rig(HostBench::Carrier::dualStackTCP);
    listsWhileACrowdRedials(rig, at);
}

// Which connection from a full address makes room for a newcomer: one that
// waits for no answer before any that does, however young; only when every
// one waits, the oldest, so the limit holds whatever they say.
TEST(MacSyncHostCrowdedHellos, ConnectionsAwaitingAnswersMakeRoomLastAndTheLimitHolds) {
    HelloRig rig;
    HostBench& bench = rig.bench;
    ListingPhone phone(bench, rig.io, "Ada's phone");
    const std::size_t limit = LocalTransport::Options{}.maxUnprovenPerAddress;
    // Answered at once: the phone's next hellos in this second are held.
    auto first = phone.list("127.0.0.7");
    ASSERT_TRUE(phone.snapshotOn(*first));
    std::vector<std::unique_ptr<RawSyncPeer>> held;
    for (std::size_t i = 0; i + 1 < limit; ++i) {
        rig.took(phone.id(), [&] { held.push_back(phone.list("127.0.0.5")); });
    }
    RawSyncPeer silent(rig.io, rig.listener(), "127.0.0.5");

    // Once the host has heard from a newcomer, the computer has taken it in.
    std::unique_ptr<RawSyncPeer> newcomer;
    rig.took(phone.id(), [&] { newcomer = phone.list("127.0.0.5"); });
    EXPECT_TRUE(silent.closedByTheOtherSide()) << "the youngest but the only one awaiting no answer";
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_FALSE(held[i]->hungUp()) << "held " << i;

    // All of them await answers now: the oldest makes room.
    RawSyncPeer last(rig.io, rig.listener(), "127.0.0.5");
    EXPECT_TRUE(held.front()->closedByTheOtherSide());
    held.erase(held.begin());
    held.push_back(std::move(newcomer));
    heldSecondEnds(bench, MacSyncHost::helloAnswerInterval);
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(phone.snapshotOn(*held[i])) << "held " << i;
    EXPECT_FALSE(last.hungUp());
}
