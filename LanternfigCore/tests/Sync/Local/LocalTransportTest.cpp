#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Local/LocalTransport.h"
#include "Sync/Transport/OrderedSender.h"
#include "Sync/Transport/SyncFraming.h"
#include "Sync/Messages/MacAdvert.h"
#include "testing/ChildProcess.h"
#include "testing/FakeDiscovery.h"
#include "testing/OwnConnections.h"
#include "testing/PrivateAvahi.h"
#include "testing/RawSyncPeer.h"
#include "testing/Sanitizers.h"
#include "testing/SyncEnvelopeSamples.h"
#include "testing/SyncTestLoop.h"

using namespace lanternfig;
using lanternfig::testing::envelopeNumber;
using lanternfig::testing::eventually;
using lanternfig::testing::FakeDiscovery;
using lanternfig::testing::numberedEnvelope;
using lanternfig::testing::SyncTestLoop;
using Kind = SyncEnvelope::Kind;

namespace {

const std::string macID = "aaaaaaaabbbbbbbbccccccccdddddddd";
const std::string phoneID = "11111111222222223333333344444444";
const asio::ip::address loopbackV4 = asio::ip::make_address("127.0.0.1");

struct FakeClock {
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1.8e9);
    std::function<Timestamp()> function() const {
        return [s = seconds] { return Timestamp::fromSeconds(s->load()); };
    }
    void advance(double by) { seconds->store(seconds->load() + by); }
};

LocalTransport::Options loopbackOptions(const FakeClock& clock) {
    LocalTransport::Options options;
    options.listenAddress = loopbackV4;
    options.reconnectInterval = std::chrono::milliseconds(50);
    // Only the tests of the idle time-out want it: under the sanitizers a flood can take longer.
    options.unprovenIdleTimeout = std::chrono::hours(1);
    options.clock = clock.function();
    return options;
}

std::optional<SyncEnvelope> next(SyncTestLoop& loop, EnvelopeStream& stream) {
    return loop.run([&]() -> asio::awaitable<std::optional<SyncEnvelope>> { co_return co_await stream.next(); });
}

void send(SyncTestLoop& loop, LocalTransport& transport, SyncEnvelope envelope) {
    loop.run([&, e = std::move(envelope)]() mutable { return transport.send(std::move(e)); });
}

// Connects, says nothing, and tells whether the other side closed (within 30 s).
bool closedByTheOtherSide(asio::io_context& io, const asio::ip::tcp::endpoint& at) {
    asio::ip::tcp::socket socket(io);
    socket.connect(at);
    timeval limit{30, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    asio::error_code error;
    socket.read_some(asio::buffer(&byte, 1), error);
    return error == asio::error::eof;
}

std::size_t countLines(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.rfind(prefix, 0) == 0; });
}

}  // namespace

TEST(LocalTransport, APhoneFindsTheComputerSaysHelloAndGetsWhatWaitedThenTheAdvert) {
    SyncTestLoop loop;
    FakeClock clock;
    auto macDiscovery = std::make_shared<FakeDiscovery>();
    auto phoneDiscovery = std::make_shared<FakeDiscovery>();
    auto mac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"),
                                    loopbackOptions(clock), macDiscovery);
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(),
                                      loopbackOptions(clock), phoneDiscovery);
    auto macStream = mac->subscribe("");
    auto phoneStream = phone->subscribe("");
    mac->start();
    phone->start();
    const auto port = mac->port().value();
    EXPECT_EQ(std::get<0>(macDiscovery->advertised), port);
    EXPECT_EQ(std::get<1>(macDiscovery->advertised), macID);

    // Waiting for the phone: one too old by the time it comes, one not, two states of which the newer stays.
    send(loop, *mac, numberedEnvelope(macID, 1, Kind::result, phoneID));
    clock.advance(120);
    send(loop, *mac, numberedEnvelope(macID, 2, Kind::state, phoneID));
    send(loop, *mac, numberedEnvelope(macID, 3, Kind::state, phoneID));
    clock.advance(119);
    send(loop, *mac, numberedEnvelope(macID, 4, Kind::result, phoneID));
    send(loop, *mac, numberedEnvelope(macID, 5));  // to every peer: with none, it goes nowhere

    asio::ip::tcp::endpoint at{loopbackV4, port};
    phoneDiscovery->publish({
        {macID, "Studio\x1b[31m\u202e", at},
        {macID, "Studio\x1b[31m\u202e", at},  // the same computer on a second interface
        {std::nullopt, "no id", at},
        {phoneID, "itself", at},
    });

    auto first = next(loop, phoneStream);
    auto second = next(loop, phoneStream);
    ASSERT_TRUE(first && second);
    auto third = next(loop, phoneStream);
    ASSERT_TRUE(third);
    // 1 waited 120 s and is dropped, 2 was replaced by the newer state 3, 4 waited 119 s.
    EXPECT_EQ(envelopeNumber(*first), 3);
    EXPECT_EQ(envelopeNumber(*second), 4);
    EXPECT_EQ(third->kind, Kind::advert);
    EXPECT_EQ(third->to, phoneID);
    EXPECT_EQ(decodeMacAdvert(std::string(third->body.begin(), third->body.end())).name, "Studio");
    auto hello = next(loop, macStream);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->kind == Kind::advert && hello->body.empty() && hello->from == phoneID);

    // From now on both ways go straight through.
    send(loop, *phone, numberedEnvelope(phoneID, 6, Kind::command, macID));
    send(loop, *mac, numberedEnvelope(macID, 7, Kind::result, phoneID));
    EXPECT_EQ(envelopeNumber(*next(loop, macStream)), 6);
    EXPECT_EQ(envelopeNumber(*next(loop, phoneStream)), 7);

    auto phoneLines = phone->diagnostics();
    EXPECT_EQ(countLines(phoneLines, "connecting to Studio[31m"), 1u) << phoneLines.front();
    EXPECT_EQ(countLines(phoneLines, "connecting to"), 1u);
    auto macLines = mac->diagnostics();
    EXPECT_EQ(countLines(macLines, "hello from 11111111"), 1u);
    EXPECT_EQ(countLines(macLines, "connecting to"), 0u);

    phone->stop();
    mac->stop();
    EXPECT_FALSE(next(loop, macStream));  // stop finishes the subscribers
}

TEST(LocalTransport, APhoneRedialsAComputerWhoseListenerRestarted) {
    SyncTestLoop loop;
    FakeClock clock;
    auto firstMac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"),
                                         loopbackOptions(clock), nullptr);
    firstMac->start();
    const auto port = firstMac->port().value();
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(),
                                      loopbackOptions(clock), nullptr);
    auto phoneStream = phone->subscribe("");
    phone->connect("127.0.0.1", port);
    ASSERT_EQ(next(loop, phoneStream)->kind, Kind::advert);
    firstMac->stop();

    auto options = loopbackOptions(clock);
    options.listenPort = port;
    auto secondMac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio again"), options,
                                          nullptr);
    auto macStream = secondMac->subscribe("");
    // The first listener's socket closes on its strand, shortly after stop.
    ASSERT_TRUE(eventually([&] {
        try {
            secondMac->start();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }));
    auto hello = next(loop, macStream);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->from, phoneID);
    auto advert = next(loop, phoneStream);
    EXPECT_EQ(decodeMacAdvert(std::string(advert->body.begin(), advert->body.end())).name, "Studio again");
    EXPECT_GE(countLines(phone->diagnostics(), "reconnecting to direct:127.0.0.1:" + std::to_string(port)), 1u);
    phone->stop();
    secondMac->stop();
}

TEST(LocalTransport, ASilentConnectionIsClosedAfterTheIdleTimeOut) {
    SyncTestLoop loop;
    FakeClock clock;
    auto options = loopbackOptions(clock);
    options.unprovenIdleTimeout = std::chrono::milliseconds(200);
    auto strict = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"), options, nullptr);
    strict->start();
    asio::io_context io;
    EXPECT_TRUE(closedByTheOtherSide(io, {loopbackV4, strict->port().value()}));
    EXPECT_EQ(countLines(strict->diagnostics(), "peer: closed, nothing arrived within 200 ms"), 1u);
    strict->stop();
}

TEST(LocalTransport, TheOutboxKeepsTheNewestTwentyAndTheLogTheLastSixtyLines) {
    SyncTestLoop loop;
    FakeClock clock;
    auto mac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"),
                                    loopbackOptions(clock), nullptr);
    for (int i = 1; i <= 25; ++i) send(loop, *mac, numberedEnvelope(macID, i, Kind::result, phoneID));
    mac->start();
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(),
                                      loopbackOptions(clock), nullptr);
    auto phoneStream = phone->subscribe("");
    phone->connect("127.0.0.1", mac->port().value());
    for (int i = 6; i <= 25; ++i) EXPECT_EQ(envelopeNumber(*next(loop, phoneStream)), i);
    EXPECT_EQ(next(loop, phoneStream)->kind, Kind::advert);
    phone->stop();
    mac->stop();

    for (int i = 1; i <= 61; ++i) mac->note("line " + std::to_string(i));
    auto lines = mac->diagnostics();
    ASSERT_EQ(lines.size(), LocalTransport::logLimit);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line 61");
}

TEST(LocalTransport, WhatIsSentWhileAPeerArrivesReachesItInTheOrderSent) {
    // Envelopes for the phone wait in the outbox until its hello comes; the
    // sender goes on sending all the while. Once the route exists, none may
    // overtake the ones that waited (a tunnel's data ahead of its stream's
    // open loses the stream), and none may stay behind in the outbox.
    for (int round = 0; round < 5; ++round) {
        SyncTestLoop loop;
        FakeClock clock;
        auto mac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"),
                                        loopbackOptions(clock), nullptr);
        mac->start();
        auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(),
                                          loopbackOptions(clock), nullptr);
        auto phoneStream = phone->subscribe("");
        std::mutex mutex;
        std::vector<int> received;
        std::thread reader([&] {
            while (auto envelope = next(loop, phoneStream)) {
                if (envelope->kind != Kind::result) continue;
                std::lock_guard lock(mutex);
                received.push_back(envelopeNumber(*envelope));
            }
        });
        auto receivedNow = [&] {
            std::lock_guard lock(mutex);
            return received;
        };
        // Sending goes on until well after the first envelope reached the phone.
        int last = 0;
        for (int sentAfter = 0; sentAfter < 300 && last < 100000;) {
            ++last;
            if (last == 50) phone->connect("127.0.0.1", mac->port().value());
            if (!receivedNow().empty()) ++sentAfter;
            send(loop, *mac, numberedEnvelope(macID, last, Kind::result, phoneID));
        }
        EXPECT_TRUE(eventually([&] {
            auto now = receivedNow();
            return !now.empty() && (now.back() == last || !std::is_sorted(now.begin(), now.end()));
        })) << "round " << round << ": the last envelope sent never arrived";
        phone->stop();
        reader.join();
        EXPECT_TRUE(std::is_sorted(received.begin(), received.end())) << "round " << round;
        mac->stop();
    }
}

namespace {

// A stranger on the local network: a raw connection from a loopback address of
// its own choosing, speaking frames by hand.
using Stranger = lanternfig::testing::RawSyncPeer;

std::string loopbackSource(std::size_t n) { return "127.0." + std::to_string(n / 250) + "." + std::to_string(2 + n % 250); }

// A well-formed device id of its own for each number.
std::string strangerID(std::size_t n) {
    char id[33];
    std::snprintf(id, sizeof id, "%032zx", n + 0xabc000);
    return id;
}

SyncEnvelope helloFrom(const std::string& from) {
    return SyncEnvelope{SyncEnvelope::freshID(), Kind::advert, from, std::nullopt, {}, Timestamp::fromSeconds(1.8e9)};
}

// Bytes the allocator hands out now, process-wide: what a flood would make the transport hold.
std::size_t heapInUse() { return mallinfo2().uordblks; }
constexpr std::size_t mebibyte = 1024 * 1024;

std::shared_ptr<LocalTransport> startedMac(SyncTestLoop& loop, const LocalTransport::Options& options) {
    auto mac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"), options, nullptr);
    mac->start();
    return mac;
}

// A started computer and a phone that dialled it, once each heard from the other.
struct ConnectedPair {
    std::shared_ptr<LocalTransport> mac;
    EnvelopeStream macStream;
    std::shared_ptr<LocalTransport> phone;
    EnvelopeStream phoneStream;
};

ConnectedPair connectedPair(SyncTestLoop& loop, const LocalTransport::Options& options) {
    auto mac = startedMac(loop, options);
    auto macStream = mac->subscribe("");
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(), options, nullptr);
    auto phoneStream = phone->subscribe("");
    phone->connect("127.0.0.1", mac->port().value());
    EXPECT_EQ(next(loop, phoneStream)->kind, Kind::advert);
    EXPECT_EQ(next(loop, macStream)->from, phoneID);
    return {std::move(mac), std::move(macStream), std::move(phone), std::move(phoneStream)};
}

// The next envelope from `from` on the stream, past everyone else's.
std::optional<SyncEnvelope> nextFrom(SyncTestLoop& loop, EnvelopeStream& stream, const std::string& from) {
    for (;;) {
        auto envelope = next(loop, stream);
        if (!envelope || envelope->from == from) return envelope;
    }
}

}  // namespace

TEST(LocalTransportStrangers, AConnectionSpeaksForTheFirstDeviceItNamesAndNoOther) {
    SyncTestLoop loop;
    FakeClock clock;
    auto mac = startedMac(loop, loopbackOptions(clock));
    auto macStream = mac->subscribe("");
    asio::io_context io;
    Stranger stranger(io, {loopbackV4, mac->port().value()}, "127.0.0.2");
    stranger.send(helloFrom(phoneID));
    ASSERT_EQ(next(loop, macStream)->from, phoneID);
    const std::size_t before = heapInUse();

    // 300 envelopes that each claim another sender, or carry ids no device has
    // (150 of them 256 KiB long: 37 MiB if they were kept).
    const std::string huge(256 * 1024, 'f');
    const std::string upper = "AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDD";
    for (std::size_t i = 0; i < 300; ++i) {
        switch (i % 4) {
            case 0: stranger.send(helloFrom(strangerID(i))); break;                                  // another device
            case 1: stranger.send(helloFrom(huge + std::to_string(i))); break;                       // oversized
            case 2: stranger.send(helloFrom(upper)); break;                                          // not lower case
            case 3: stranger.send(numberedEnvelope(phoneID, 0, Kind::command, huge)); break;         // oversized `to`
        }
    }
    stranger.send(numberedEnvelope(phoneID, 1, Kind::command, macID));
    auto marker = next(loop, macStream);  // nothing forged came before it
    ASSERT_TRUE(marker);
    EXPECT_EQ(envelopeNumber(*marker), 1);
    EXPECT_EQ(mac->peerCount(), 1u);
    EXPECT_LT(heapInUse(), before + 16 * mebibyte);
    auto lines = mac->diagnostics();
    EXPECT_EQ(countLines(lines, "peer: dropping envelopes from other devices than 11111111"), 1u);
    mac->stop();
}

TEST(LocalTransportStrangers, FakeHellosFromEveryAddressDoNotKeepAPhoneOut) {
    SyncTestLoop loop;
    FakeClock clock;
    auto options = loopbackOptions(clock);
    auto mac = startedMac(loop, options);
    auto macStream = mac->subscribe("");
    asio::io_context io;
    const asio::ip::tcp::endpoint at{loopbackV4, mac->port().value()};
    std::vector<std::unique_ptr<Stranger>> strangers;
    for (std::size_t i = 0; i < options.maxInbound; ++i) {
        strangers.push_back(std::make_unique<Stranger>(io, at, loopbackSource(i)));
        strangers.back()->send(helloFrom(strangerID(i)));
    }
    ASSERT_TRUE(eventually([&] { return mac->peerCount() == options.maxInbound; }));

    // The phone's connection makes room by closing the oldest unproven one.
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(),
                                      loopbackOptions(clock), nullptr);
    auto phoneStream = phone->subscribe("");
    phone->connect("127.0.0.1", at.port());
    EXPECT_EQ(next(loop, phoneStream)->kind, Kind::advert);
    auto hello = nextFrom(loop, macStream, phoneID);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(strangers.front()->closedByTheOtherSide());
    EXPECT_TRUE(eventually([&] { return mac->inboundCount() <= options.maxInbound; }));

    // Once proven, it is never the one to make room.
    mac->markProven(phoneID, hello->id);
    for (std::size_t i = options.maxInbound; i < 3 * options.maxInbound; ++i) {
        strangers.push_back(std::make_unique<Stranger>(io, at, loopbackSource(i)));
        strangers.back()->send(helloFrom(strangerID(i)));
    }
    ASSERT_TRUE(nextFrom(loop, macStream, strangerID(3 * options.maxInbound - 1)));
    send(loop, *mac, numberedEnvelope(macID, 1, Kind::state, phoneID));
    EXPECT_EQ(envelopeNumber(*next(loop, phoneStream)), 1);

    // One address cannot crowd out the others: beyond its share, its own oldest goes.
    std::vector<std::unique_ptr<Stranger>> sameAddress;
    for (std::size_t i = 0; i < options.maxUnprovenPerAddress + 3; ++i) {
        sameAddress.push_back(std::make_unique<Stranger>(io, at, "127.0.9.9"));
    }
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(sameAddress[i]->closedByTheOtherSide()) << i;
    EXPECT_GE(countLines(mac->diagnostics(), "peer: closed the oldest unproven connection from 127.0.9.9"), 1u);
    phone->stop();
    mac->stop();
}

TEST(LocalTransportStrangers, AHelloDoesNotKeepAnUnprovenConnectionOpenForever) {
    SyncTestLoop loop;
    FakeClock clock;
    auto options = loopbackOptions(clock);
    options.unprovenIdleTimeout = std::chrono::milliseconds(300);
    auto mac = startedMac(loop, options);
    auto macStream = mac->subscribe("");
    asio::io_context io;
    const asio::ip::tcp::endpoint at{loopbackV4, mac->port().value()};
    Stranger stranger(io, at, "127.0.0.2");
    stranger.send(helloFrom(strangerID(1)));
    Stranger phone(io, at, "127.0.0.3");
    phone.send(helloFrom(phoneID));
    auto hello = nextFrom(loop, macStream, phoneID);
    mac->markProven(phoneID, hello->id);

    EXPECT_TRUE(stranger.closedByTheOtherSide());
    // The proven one outlives several time-outs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    send(loop, *mac, numberedEnvelope(macID, 1, Kind::state, phoneID));
    auto received = phone.receivePastAdverts();
    ASSERT_TRUE(received);
    EXPECT_EQ(envelopeNumber(*received), 1);
    mac->stop();
}

TEST(LocalTransportStrangers, TwentyThousandConnectAndCloseCyclesLeaveNothingBehind) {
    SyncTestLoop loop;
    FakeClock clock;
    auto mac = startedMac(loop, loopbackOptions(clock));
    asio::io_context io;
    const asio::ip::tcp::endpoint at{loopbackV4, mac->port().value()};
    const std::size_t connectionsBefore = FramedConnection::instances();
    const std::size_t before = heapInUse();
    // The same fault shows in fewer cycles; the sanitizers make each cycle slow.
    constexpr bool sanitized = lanternfig::testing::underAddressSanitizer || lanternfig::testing::underThreadSanitizer;
    constexpr std::size_t cycles = sanitized ? 2'000 : 20'000;
    for (std::size_t i = 0; i < cycles; ++i) {
        asio::ip::tcp::socket socket(io);
        socket.open(asio::ip::tcp::v4());
        socket.set_option(asio::socket_base::linger(true, 0));  // a reset: no TIME_WAIT left on the machine
        socket.bind({asio::ip::make_address(loopbackSource(i)), 0});
        socket.connect(at);
        socket.close();
    }
    // Each closed connection is freed at once, not when its idle time-out would have fired.
    EXPECT_TRUE(eventually([&] { return FramedConnection::instances() == connectionsBefore; }))
        << FramedConnection::instances() - connectionsBefore << " connections still held";
    EXPECT_EQ(mac->inboundCount(), 0u);
    EXPECT_LT(heapInUse(), before + 8 * mebibyte);
    mac->stop();
}

TEST(LocalTransportStrangers, AHeaderAloneDoesNotMakeTheReaderHoldTheFrame) {
    SyncTestLoop loop;
    FakeClock clock;
    auto mac = startedMac(loop, loopbackOptions(clock));
    asio::io_context io;
    const asio::ip::tcp::endpoint at{loopbackV4, mac->port().value()};
    const std::size_t before = heapInUse();
    std::vector<std::unique_ptr<Stranger>> strangers;
    std::vector<std::uint8_t> announcement{0x00, 0x10, 0x00, 0x00};  // 1 MiB to come
    announcement.resize(announcement.size() + 100, '{');
    for (std::size_t i = 0; i < 48; ++i) {
        strangers.push_back(std::make_unique<Stranger>(io, at, loopbackSource(i)));
        strangers.back()->sendBytes(announcement);
    }
    ASSERT_TRUE(eventually([&] { return mac->inboundCount() == strangers.size(); }));
    // Long enough for every reader to have taken its bytes in.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(heapInUse(), before + 16 * mebibyte);
    mac->stop();
}

TEST(LocalTransportStrangers, AComputerThatStopsReadingPausesTheSenderUntilItReadsAgain) {
    SyncTestLoop loop(3);
    FakeClock clock;
    auto options = loopbackOptions(clock);
    ConnectedPair pair = connectedPair(loop, options);
    auto& mac = pair.mac;
    auto& macStream = pair.macStream;
    auto& phone = pair.phone;

    // Far more than the stream, the connection's queue and the kernel's buffers hold together.
    constexpr int total = 800;
    const std::string padding(48 * 1024, 'x');
    std::atomic<int> handedOver{0};
    OrderedSender<SyncEnvelope> sender(
        loop.executor(), [phone](SyncEnvelope envelope) { return phone->send(std::move(envelope)); },
        [phone](const SyncEnvelope&) { return phone->awaitRoom(macID); });
    std::thread producer([&] {
        for (int i = 0; i < total; ++i) {
            auto envelope = numberedEnvelope(phoneID, i, Kind::tunnelData, macID);
            envelope.body.insert(envelope.body.end(), padding.begin(), padding.end());
            ASSERT_TRUE(sender.sendBlocking(std::move(envelope)));
            ++handedOver;
        }
    });
    ASSERT_TRUE(eventually([&] { return macStream.bufferedCount() == options.subscriberCapacity; }));
    // The sender comes to a halt: nothing moves for half a second.
    int seen = -1;
    ASSERT_TRUE(eventually([&] {
        const int now = handedOver.load();
        if (now == seen) return true;
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return false;
    }));
    EXPECT_LT(handedOver.load(), total);
    EXPECT_EQ(macStream.bufferedCount(), options.subscriberCapacity);
    EXPECT_EQ(phone->peerCount(), 1u) << "the phone gave its connection up";

    // Reading again lets everything through, in order.
    for (int i = 0; i < total; ++i) {
        auto envelope = next(loop, macStream);
        ASSERT_TRUE(envelope);
        ASSERT_EQ(std::stoi(std::string(envelope->body.begin(), envelope->body.end() - padding.size())), i);
    }
    producer.join();
    EXPECT_EQ(countLines(phone->diagnostics(), "direct:127.0.0.1:" + std::to_string(mac->port().value()) +
                                                   ": connection closed"), 0u);
    sender.finish();
    sender.waitUntilDrained();
    phone->stop();
    mac->stop();
}

TEST(LocalTransportStrangers, AClaimOfAProvenDevicesIdLeavesItsRouteUntilItsConnectionCloses) {
    SyncTestLoop loop;
    FakeClock clock;
    auto mac = startedMac(loop, loopbackOptions(clock));
    auto macStream = mac->subscribe("");
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(),
                                      loopbackOptions(clock), nullptr);
    auto phoneStream = phone->subscribe("");
    phone->connect("127.0.0.1", mac->port().value());
    ASSERT_EQ(next(loop, phoneStream)->kind, Kind::advert);
    auto hello = next(loop, macStream);
    mac->markProven(phoneID, hello->id);

    asio::io_context io;
    Stranger stranger(io, {loopbackV4, mac->port().value()}, "127.0.0.2");
    stranger.send(helloFrom(phoneID));
    auto claim = nextFrom(loop, macStream, phoneID);  // still delivered: the host tells forgeries apart
    ASSERT_TRUE(claim);
    EXPECT_NE(claim->id, hello->id);
    // A new connection is introduced to, as the phone back on one would be; nothing more.
    EXPECT_EQ(stranger.receive()->kind, Kind::advert);
    send(loop, *mac, numberedEnvelope(macID, 1, Kind::state, phoneID));
    EXPECT_EQ(envelopeNumber(*next(loop, phoneStream)), 1);
    EXPECT_EQ(stranger.available(), 0u) << "the stranger was sent the phone's state";

    // Once the phone's own connection has closed, the claim counts again.
    phone->stop();
    ASSERT_TRUE(eventually([&] { return countLines(mac->diagnostics(), "peer: takes over the route to 11111111"); }));
    send(loop, *mac, numberedEnvelope(macID, 2, Kind::state, phoneID));
    auto received = stranger.receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(envelopeNumber(*received), 2);
    mac->stop();
}

TEST(LocalTransportStrangers, AFloodOfAdvertisedComputersIsDialledAFewAtATime) {
    SyncTestLoop loop;
    FakeClock clock;
    // Accepts every connection and never answers, like a stranger's fake
    // computers. It counts the phone's dials only: a Lanternfig running on
    // the machine probes this listener too.
    asio::io_context io;
    asio::ip::tcp::acceptor sink(io, {loopbackV4, 0});
    std::atomic<std::size_t> accepted{0};
    std::vector<asio::ip::tcp::socket> held;
    std::atomic<bool> done{false};
    std::thread accepting([&] {
        while (!done) {
            asio::error_code error;
            auto socket = sink.accept(error);
            if (error) return;
            if (!lanternfig::testing::peerIsThisProcess(socket.native_handle())) continue;
            held.push_back(std::move(socket));
            ++accepted;
        }
    });
    auto discovery = std::make_shared<FakeDiscovery>();
    auto options = loopbackOptions(clock);
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(), options, discovery);
    phone->start();
    std::vector<DiscoveredService> flood;
    for (std::size_t i = 0; i < 200; ++i) flood.push_back({strangerID(i), "fake", sink.local_endpoint()});
    discovery->publish(flood);
    ASSERT_TRUE(eventually([&] { return accepted.load() == options.maxDialing; }));
    // Reconnect passes every 50 ms dial nothing more while those stay open.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(accepted.load(), options.maxDialing);
    EXPECT_EQ(phone->dialingCount(), options.maxDialing);
    phone->stop();
    done = true;
    asio::error_code ignored;
    asio::ip::tcp::socket wake(io);
    wake.connect(sink.local_endpoint(), ignored);
    accepting.join();
}

TEST(LocalTransportStrangers, LinesAboutEachConnectionAndEnvelopeReachStandardErrorAFewEachSecond) {
    // A peer decides how many of these lines there are: 300 of each kind.
    enum class Flood { envelopes, connections };
    struct Case {
        Flood flood;
        std::string line;
    };
    for (const auto& [flood, line] : {Case{Flood::envelopes, "received command from 11111111"},
                                      Case{Flood::connections, "peer: connection ready"}}) {
        SCOPED_TRACE(line);
        SyncTestLoop loop;
        FakeClock clock;
        auto options = loopbackOptions(clock);
        auto mac = startedMac(loop, options);
        auto macStream = mac->subscribe("");
        const asio::ip::tcp::endpoint at{loopbackV4, mac->port().value()};
        asio::io_context io;
        Stranger stranger(io, at, "127.0.0.2");
        ASSERT_TRUE(eventually([&] { return countLines(mac->diagnostics(), "peer: connection ready") == 1; }));
        clock.advance(1);  // a second of its own for the flood
        ::testing::internal::CaptureStderr();
        if (flood == Flood::envelopes) {
            for (int i = 0; i < 300; ++i) stranger.send(numberedEnvelope(phoneID, i, Kind::command, macID));
            for (int i = 0; i < 300; ++i) ASSERT_EQ(envelopeNumber(*next(loop, macStream)), i);
        } else {
            for (std::size_t i = 0; i < 300; ++i) {
                asio::ip::tcp::socket socket(io);
                socket.open(asio::ip::tcp::v4());
                socket.bind({asio::ip::make_address(loopbackSource(i)), 0});
                socket.connect(at);
                // Closed once taken on: its line comes before its close is seen.
                ASSERT_TRUE(eventually([&] { return mac->inboundCount() >= 2; }));
                socket.close();
                // Its close seen before the next comes, or the next one's
                // wait could end on this one and close it before it is taken on.
                ASSERT_TRUE(eventually([&] { return mac->inboundCount() == 1; }));
            }
        }
        clock.advance(1);
        stranger.send(helloFrom(phoneID));
        ASSERT_EQ(next(loop, macStream)->kind, Kind::advert);
        const std::string written = ::testing::internal::GetCapturedStderr();
        std::size_t floodLines = 0, peerLines = 0;
        std::istringstream lines(written);
        for (std::string text; std::getline(lines, text);) {
            if (!text.starts_with("LFNET ") || text.starts_with("LFNET (")) continue;
            ++peerLines;
            floodLines += text == "LFNET " + line;
        }
        // Every line written came within the two seconds of the test's clock
        // (the last connections' may be taken on after it moved on). Other
        // programs on this machine probe new ports, and their connections'
        // lines share the same allowance: the flood fills the first second's.
        EXPECT_GE(peerLines, options.peerLinesPerSecond) << written;
        EXPECT_LE(peerLines, 2 * options.peerLinesPerSecond) << written;
        EXPECT_GE(floodLines, options.peerLinesPerSecond / 2) << written;
        EXPECT_NE(written.find(" more connection and envelope lines not written here)"), std::string::npos) << written;
        EXPECT_NE(written.find("LFNET hello from 11111111"), std::string::npos) << written;
        // The ring the phone tab shows keeps every line (another program's
        // probe of the port may add its own).
        const auto kept = mac->diagnostics();
        EXPECT_EQ(kept.size(), LocalTransport::logLimit);
        EXPECT_GE(countLines(kept, line), LocalTransport::logLimit / 2);
        mac->stop();
    }
}

TEST(LocalTransportStrangers, APhoneBackOnANewConnectionIsServedThereAndTakesTheRouteOnceProven) {
    // Nothing where an envelope was due.
    auto numberOf = [](const std::optional<SyncEnvelope>& envelope) { return envelope ? envelopeNumber(*envelope) : -1; };
    SyncTestLoop loop;
    FakeClock clock;
    auto mac = startedMac(loop, loopbackOptions(clock));
    auto macStream = mac->subscribe("");
    asio::io_context io;
    const asio::ip::tcp::endpoint at{loopbackV4, mac->port().value()};
    Stranger old(io, at, "127.0.0.3");
    old.send(helloFrom(phoneID));
    auto firstHello = nextFrom(loop, macStream, phoneID);
    ASSERT_EQ(old.receive()->kind, Kind::advert);
    mac->markProven(phoneID, firstHello->id);

    // The phone changed network: its old connection stays open, silent, and
    // it comes back on a new one. It is introduced to there at once, and an
    // answer to its hello goes there too.
    Stranger fresh(io, at, "127.0.0.4");
    fresh.send(helloFrom(phoneID));
    auto secondHello = nextFrom(loop, macStream, phoneID);
    ASSERT_TRUE(secondHello);
    auto advert = fresh.receive();
    ASSERT_TRUE(advert);
    EXPECT_EQ(advert->kind, Kind::advert);
    EXPECT_EQ(advert->to, phoneID);
    loop.run([&] { return mac->answer(numberedEnvelope(macID, 1, Kind::state, phoneID), secondHello->id); });
    EXPECT_EQ(numberOf(fresh.receive()), 1);
    // Until it proves itself there, the route stays on the proven connection.
    send(loop, *mac, numberedEnvelope(macID, 2, Kind::state, phoneID));
    EXPECT_EQ(numberOf(old.receivePastAdverts()), 2);

    // Proven there, the new connection takes the route.
    fresh.send(numberedEnvelope(phoneID, 3, Kind::command, macID));
    auto command = nextFrom(loop, macStream, phoneID);
    ASSERT_TRUE(command);
    mac->markProven(phoneID, command->id);
    send(loop, *mac, numberedEnvelope(macID, 4, Kind::state, phoneID));
    EXPECT_EQ(numberOf(fresh.receive()), 4);

    // When the route's connection closes, the phone's other one takes it
    // without waiting for the phone to speak there again.
    fresh.socket().close();
    ASSERT_TRUE(eventually([&] { return mac->inboundCount() == 1; }));
    send(loop, *mac, numberedEnvelope(macID, 5, Kind::state, phoneID));
    EXPECT_EQ(numberOf(old.receive()), 5);
    EXPECT_GE(countLines(mac->diagnostics(), "peer: takes over the route to 11111111"), 2u);
    mac->stop();
}

TEST(LocalTransportStrangers, EnvelopesWhoseIdIsNotAUuidAreDroppedBeforeAnythingKeepsThem) {
    SyncTestLoop loop;
    FakeClock clock;
    auto mac = startedMac(loop, loopbackOptions(clock));
    auto macStream = mac->subscribe("");
    asio::io_context io;
    Stranger stranger(io, {loopbackV4, mac->port().value()}, "127.0.0.2");
    stranger.send(helloFrom(phoneID));
    ASSERT_EQ(nextFrom(loop, macStream, phoneID)->kind, Kind::advert);
    const std::size_t before = heapInUse();

    // Takes whatever is delivered, up to the last envelope, whose id is well formed.
    int delivered = 0;
    std::thread reader([&] {
        while (auto envelope = next(loop, macStream)) {
            ++delivered;
            if (envelopeNumber(*envelope) == 1) return;
        }
    });
    // More than the transport remembers of what it delivered, each with a
    // 64 KiB id: 64 MiB if they were kept. And a few short ones of the wrong form.
    const std::string huge(64 * 1024, 'F');
    for (std::size_t i = 0; i < LocalTransport::deliveredKept + 76; ++i) {
        auto envelope = numberedEnvelope(phoneID, 0, Kind::command, macID);
        envelope.id = huge + std::to_string(i);
        stranger.send(envelope);
    }
    for (const std::string id : {"", "not-a-uuid", "6F9619FF8B864011B42D00C04FC964FF", "{6F9619FF-8B86-4011-B42D-00C04FC964FF}"}) {
        auto envelope = numberedEnvelope(phoneID, 0, Kind::command, macID);
        envelope.id = id;
        stranger.send(envelope);
    }
    stranger.send(numberedEnvelope(phoneID, 1, Kind::command, macID));
    reader.join();
    EXPECT_EQ(delivered, 1) << "envelopes with malformed ids were delivered";
    EXPECT_LT(heapInUse(), before + 8 * mebibyte);
    EXPECT_EQ(countLines(mac->diagnostics(), "peer: dropping envelopes whose id, sender or recipient is malformed"), 1u);
    mac->stop();
}

namespace {

constexpr const char* noIpv6Variable = "LANTERNFIG_TEST_WITHOUT_IPV6";
constexpr const char* transportNamespaceVariable = "LANTERNFIG_TEST_TRANSPORT_NAMESPACE";

// Runs a program to its end; true when it exits with 0.
bool ranToTheEnd(const std::vector<std::string>& argv) {
    auto run = lanternfig::testing::ChildProcess::start(argv, {true, {}});
    run.readAll();
    return run.wait() == 0;
}

}  // namespace

TEST(LocalTransportWithoutIpv6, TheListenerFallsBackToIpv4AndSaysSo) {
    if (!std::getenv(noIpv6Variable)) {
        // Again, in a process that cannot make an IPv6 socket at all.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        auto run = lanternfig::testing::ChildProcess::start(
            {lanternfig::testing::binDir() + "/lanternfig-without-ipv6", self,
             "--gtest_filter=LocalTransportWithoutIpv6.*"},
            {true, {std::string(noIpv6Variable) + "=1"}});
        const std::string output = run.readAll();
        EXPECT_EQ(run.wait(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io);
    asio::error_code error;
    probe.open(asio::ip::tcp::v6(), error);
    ASSERT_EQ(error, asio::error::address_family_not_supported) << "this run was meant to have no IPv6";

    SyncTestLoop loop;
    FakeClock clock;
    auto options = loopbackOptions(clock);
    options.listenAddress = LocalTransport::Options{}.listenAddress;  // what the application asks for
    ASSERT_TRUE(options.listenAddress.is_v6());
    auto mac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"), options, nullptr);
    ASSERT_NO_THROW(mac->start());
    ASSERT_TRUE(mac->port());
    const auto lines = mac->diagnostics();
    EXPECT_EQ(countLines(lines, "no IPv6 listener (Address family not supported by protocol): listening on IPv4 only"),
              1u);
    EXPECT_EQ(countLines(lines, "listening on port " + std::to_string(*mac->port())), 1u);
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(), options, nullptr);
    auto phoneStream = phone->subscribe("");
    phone->connect("127.0.0.1", *mac->port());
    EXPECT_EQ(next(loop, phoneStream)->kind, Kind::advert);
    phone->stop();
    mac->stop();
}

TEST(LocalTransportLiveAsRoot, ConnectionsWhosePacketsStopGoingAreClosedByKeepAlive) {
    const char* inside = std::getenv(transportNamespaceVariable);
    if (!inside) {
        if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: making a network namespace needs root";
        for (const char* tool : {"/usr/bin/unshare", "/usr/sbin/ip"}) {
            if (::access(tool, X_OK) != 0) GTEST_SKIP() << "SKIPPED LOUDLY: " << tool << " is not installed";
        }
        lanternfig::testing::runAgainInPrivateNamespaces(transportNamespaceVariable, "LocalTransportLiveAsRoot.*");
        return;
    }
    const std::filesystem::path folder = inside;
    auto skip = [&](const std::string& reason) { std::ofstream(folder / "skipped") << reason << "\n"; };
    if (!ranToTheEnd({"/usr/sbin/ip", "link", "set", "lo", "up"})) {
        skip("the namespace's loopback interface would not come up");
        GTEST_SKIP();
    }
    SyncTestLoop loop;
    FakeClock clock;
    auto options = loopbackOptions(clock);
    options.liveness.keepAliveIdle = std::chrono::seconds(1);
    options.liveness.keepAliveInterval = std::chrono::seconds(1);
    options.liveness.keepAliveProbes = 2;
    options.liveness.writeStall = std::chrono::milliseconds(2000);
    ConnectedPair pair = connectedPair(loop, options);
    auto& mac = pair.mac;
    auto& phone = pair.phone;

    // From now on every packet goes nowhere, and neither end is told: as when
    // a phone leaves the network or sleeps. Nothing is being sent either way.
    for (const std::vector<std::string>& rule : {std::vector<std::string>{"rule", "add", "pref", "100", "table", "local"},
                                                 {"rule", "del", "pref", "0", "table", "local"},
                                                 {"rule", "add", "pref", "10", "blackhole"}}) {
        std::vector<std::string> argv{"/usr/sbin/ip"};
        argv.insert(argv.end(), rule.begin(), rule.end());
        if (!ranToTheEnd(argv)) {
            skip("ip " + rule[0] + " " + rule[1] + " failed in the namespace");
            GTEST_SKIP();
        }
    }
    EXPECT_TRUE(eventually([&] { return mac->inboundCount() == 0 && mac->peerCount() == 0; }))
        << "the computer still holds the phone's connection";
    EXPECT_EQ(countLines(mac->diagnostics(), "peer: connection failed: Connection timed out"), 1u);
    EXPECT_TRUE(eventually([&] { return phone->peerCount() == 0; })) << "the phone still holds its connection";
    phone->stop();
    mac->stop();
}
