#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Local/LocalTransport.h"
#include "Sync/Transport/InMemoryHub.h"
#include "testing/LoopbackServer.h"
#include "testing/OffsetPattern.h"
#include "testing/PythonHttpServer.h"
#include "testing/StallingRelay.h"
#include "testing/SyncTestLoop.h"
#include "testing/TunnelRig.h"

using namespace lanternfig;
using lanternfig::testing::eventually;
using lanternfig::testing::LoopbackServer;
namespace OffsetPattern = lanternfig::testing::OffsetPattern;
using lanternfig::testing::PythonHttpServer;
using lanternfig::testing::StallingRelay;
using lanternfig::testing::SyncTestLoop;
using lanternfig::testing::TunnelRig;
using asio::ip::tcp;

namespace {

// The computer's local transport listening on loopback, and phones' ends
// made on demand; all stopped at the end, after any rig that uses them.
struct LocalTransports {
    SyncTestLoop loop{4};
    LocalTransport::Options options = [] {
        LocalTransport::Options o;
        o.listenAddress = asio::ip::address_v4::loopback();
        o.reconnectInterval = std::chrono::milliseconds(50);
        return o;
    }();
    std::shared_ptr<LocalTransport> mac =
        LocalTransport::make(loop.executor(), TunnelRig::macID, LocalTransport::Role::mac("Studio"), options, nullptr);
    std::vector<std::shared_ptr<LocalTransport>> phones;

    LocalTransports() { mac->start(); }
    ~LocalTransports() {
        for (auto& phone : phones) phone->stop();
        mac->stop();
    }
    std::uint16_t macPort() const { return mac->port().value(); }
    std::shared_ptr<LocalTransport> phone(const std::string& id) {
        return phones.emplace_back(
            LocalTransport::make(loop.executor(), id, LocalTransport::Role::phone(), options, nullptr));
    }
};

struct HubRig {
    SyncTestLoop loop{4};
    std::shared_ptr<InMemoryHub> hub = InMemoryHub::make();
    TunnelRig rig{loop.executor(), hub->endpoint(TunnelRig::macID), hub->endpoint(TunnelRig::phoneID)};
};

// A plain blocking client of the phone's listening port, as a browser would be.
struct Client {
    asio::io_context io;
    tcp::socket socket{io};

    // With `receiveBuffer`, the kernel holds little for a client that does
    // not read: the tunnel's end holds the rest.
    explicit Client(std::uint16_t port, int receiveBuffer = 0) {
        socket.open(tcp::v4());
        if (receiveBuffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        socket.connect({asio::ip::address_v4::loopback(), port});
    }

    void write(const std::string& text) { asio::write(socket, asio::buffer(text)); }
    // Everything until the far end closes. A tunnel silent for two minutes
    // fails this test with what it had, rather than hanging the suite.
    std::string readAll() {
        constexpr int silenceLimitMs = 120'000;
        std::string all;
        asio::error_code error;
        char buffer[65536];
        for (;;) {
            pollfd ready{socket.native_handle(), POLLIN, 0};
            if (::poll(&ready, 1, silenceLimitMs) == 0) {
                ADD_FAILURE() << "nothing from the tunnel for " << silenceLimitMs / 1000 << " s after " << all.size()
                              << " bytes";
                return all;
            }
            std::size_t n = socket.read_some(asio::buffer(buffer), error);
            all.append(buffer, n);
            if (error) return all;
        }
    }
};

std::string httpGet(std::uint16_t port) {
    Client client(port);
    client.write("GET / HTTP/1.0\r\nHost: localhost\r\n\r\n");
    return client.readAll();
}

std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// Sends `bytes` and reads the echo back at the same time, as an echo needs.
std::vector<std::uint8_t> echoThrough(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    Client client(port);
    std::thread writer([&] {
        asio::error_code ignored;
        asio::write(client.socket, asio::buffer(bytes), ignored);
    });
    std::vector<std::uint8_t> back(bytes.size());
    asio::error_code error;
    asio::read(client.socket, asio::buffer(back), error);
    writer.join();
    if (error) back.clear();
    return back;
}

std::vector<SyncEnvelope> tunnelDataFrom(const std::vector<SyncEnvelope>& log, const std::string& from) {
    std::vector<SyncEnvelope> found;
    for (const auto& envelope : log) {
        if (envelope.kind == SyncEnvelope::Kind::tunnelData && envelope.from == from) found.push_back(envelope);
    }
    return found;
}

}  // namespace

TEST(TunnelEndToEnd, AnHttpRequestReachesARealServerAndItsAnswerComesBack) {
    PythonHttpServer server;
    ASSERT_NE(server.port, 0);
    HubRig hub;
    auto session = Uuid::random();
    auto port = hub.rig.open(session, server.port);

    auto answer = httpGet(port);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Directory listing for /"), std::string::npos);

    auto macStats = hub.rig.block(hub.rig.service->stats(session));
    auto phoneStats = hub.rig.block(hub.rig.forwarder->stats(session));
    ASSERT_TRUE(macStats && phoneStats);
    EXPECT_EQ(macStats->connections, 1);
    EXPECT_EQ(phoneStats->connections, 1);
    EXPECT_EQ(macStats->bytesFromServer, static_cast<std::int64_t>(answer.size()));
    EXPECT_EQ(phoneStats->bytesFromServer, static_cast<std::int64_t>(answer.size()));
    EXPECT_EQ(macStats->bytesToServer, phoneStats->bytesToServer);
    // The server ended the connection: both ends forget the stream.
    EXPECT_TRUE(eventually([&] {
        return hub.rig.block(hub.rig.service->stats(session))->openConnections == 0 &&
               hub.rig.block(hub.rig.forwarder->stats(session))->openConnections == 0;
    }));
    EXPECT_EQ(hub.rig.unopened(), 0);
}

TEST(TunnelEndToEnd, EightStreamsOfTenMebibytesEachComeBackByteForByte) {
    LoopbackServer echo(LoopbackServer::Mode::echo);
    HubRig hub;
    auto session = Uuid::random();
    auto port = hub.rig.open(session, echo.port());

    constexpr int streams = 8;
    constexpr std::size_t size = 10 * 1024 * 1024;
    std::vector<std::thread> clients;
    std::vector<int> intact(streams, 0);
    for (int i = 0; i < streams; ++i) {
        clients.emplace_back([&, i] {
            auto bytes = pattern(size, static_cast<std::uint32_t>(i));
            intact[i] = echoThrough(port, bytes) == bytes ? 1 : 0;
        });
    }
    for (auto& client : clients) client.join();
    for (int i = 0; i < streams; ++i) EXPECT_EQ(intact[i], 1) << "stream " << i;
    // A Lanternfig running on the same machine probes every new listening
    // port, the phone's forwarder and the server among them, and the tunnel
    // rightly carries such a probe too: the statistics hold the test's own
    // streams, and at most a few small probes beside them.
    auto total = static_cast<std::int64_t>(streams * size);
    auto stats = hub.rig.block(hub.rig.service->stats(session));
    EXPECT_GE(stats->connections, streams);
    EXPECT_GE(stats->bytesToServer, total);
    EXPECT_GE(stats->bytesFromServer, total);
    EXPECT_LT(stats->bytesToServer - total, 64 * 1024);
    EXPECT_LT(stats->bytesFromServer - total, 64 * 1024);
    EXPECT_EQ(stats->droppedGaps, 0);
}

TEST(TunnelEndToEnd, AServerListeningOnlyOnIpv6LoopbackIsReached) {
    LoopbackServer echo(LoopbackServer::Mode::echo, asio::ip::address_v6::loopback());
    HubRig hub;
    auto port = hub.rig.open(Uuid::random(), echo.port());
    auto bytes = pattern(100000, 7);
    EXPECT_EQ(echoThrough(port, bytes), bytes);
}

TEST(TunnelEndToEnd, TheLifetimeEndsTheSessionAtBothEndsAndItsConnections) {
    LoopbackServer echo(LoopbackServer::Mode::echo);
    HubRig hub;
    auto session = Uuid::random();
    auto port = hub.rig.open(session, echo.port(), 0.3);
    Client client(port);
    client.write("still here");
    // Ends on its own at expiry: the phone's program sees its connection end,
    // the server's connections are closed, and each end reports the end once.
    auto rest = client.readAll();
    EXPECT_EQ(rest, std::string("still here").substr(0, rest.size()));
    // A Lanternfig running on this machine probes the server's and the phone's
    // new ports: the server may see more connections than the test's, those
    // carried by the tunnel among them. None of them outlives the session.
    EXPECT_TRUE(eventually([&] { return echo.connections() >= 1 && echo.ended() == echo.connections(); }))
        << echo.ended() << " of " << echo.connections() << " connections ended";
    EXPECT_TRUE(eventually([&] {
        return hub.rig.closedAtComputer() == std::vector<Uuid>{session} &&
               hub.rig.endedAtPhone() == std::vector<Uuid>{session};
    }));
    EXPECT_FALSE(hub.rig.block(hub.rig.forwarder->isActive(session)));
    EXPECT_TRUE(hub.rig.block(hub.rig.service->active()).empty());
    asio::error_code refused;
    tcp::socket late(client.io);
    late.connect({asio::ip::address_v4::loopback(), port}, refused);
    EXPECT_TRUE(refused) << "the phone still listens after the session ended";
}

TEST(TunnelEndToEnd, ClosingEitherEndReachesTheOtherAfterItsData) {
    LoopbackServer sink(LoopbackServer::Mode::sink);
    HubRig hub;
    auto session = Uuid::random();
    auto port = hub.rig.open(session, sink.port());
    const std::uint64_t sent = 3 * 1024 * 1024 + 17;
    {
        Client client(port);
        auto bytes = pattern(sent, 3);
        asio::write(client.socket, asio::buffer(bytes));
    }  // the program closes its connection right after writing
    // The tunnel's connection ends having carried every byte, no more
    // (a probe of the sink by a Lanternfig on this machine is one more).
    EXPECT_TRUE(eventually([&] {
        const auto reads = sink.readsOfEnded();
        return std::find(reads.begin(), reads.end(), sent) != reads.end();
    })) << ::testing::PrintToString(sink.readsOfEnded());

    // The other way, the server ends the connection after its answer: the
    // answer arrives whole, then the end (the HTTP test's server does the same).
    PythonHttpServer server;
    auto second = Uuid::random();
    auto port2 = hub.rig.open(second, server.port);
    auto answer = httpGet(port2);
    EXPECT_NE(answer.find("</html>"), std::string::npos);
    EXPECT_EQ(hub.rig.unopened(), 0);
}

TEST(TunnelEndToEnd, AProgramThatNeverReadsCostsBoundedMemoryAndHoldsBackNoOtherStream) {
    LoopbackServer source(LoopbackServer::Mode::source);
    LoopbackServer echo(LoopbackServer::Mode::echo);
    HubRig hub;
    auto stalled = Uuid::random();
    auto stalledPort = hub.rig.open(stalled, source.port());
    auto flowing = Uuid::random();
    auto flowingPort = hub.rig.open(flowing, echo.port());

    Client idle(stalledPort, 64 * 1024);  // reads nothing
    // Another stream of the same session and one of another session carry
    // their bytes meanwhile.
    {
        Client reader(stalledPort);
        std::vector<std::uint8_t> buffer(4 * 1024 * 1024);
        asio::error_code error;
        asio::read(reader.socket, asio::buffer(buffer), error);
        EXPECT_FALSE(error) << "a stream beside the idle one stalled: " << error.message();
    }
    auto bytes = pattern(4 * 1024 * 1024, 11);
    EXPECT_EQ(echoThrough(flowingPort, bytes), bytes) << "another session stalled behind the idle stream";

    // The phone holds at most a stream's bound for the idle program, then
    // ends its stream at both ends: the server's connections close too.
    std::int64_t mostHeld = 0;
    EXPECT_TRUE(eventually(
        [&] {
            mostHeld = std::max(mostHeld, hub.rig.block(hub.rig.forwarder->heldBytes()));
            return hub.rig.block(hub.rig.forwarder->stats(stalled))->openConnections == 0;
        },
        std::chrono::seconds(60)))
        << "the idle program's stream never ended";
    EXPECT_LE(mostHeld, TunnelEnd::maxUnwrittenPerStream);
    EXPECT_TRUE(eventually([&] { return hub.rig.block(hub.rig.forwarder->heldBytes()) == 0; }));
    EXPECT_TRUE(eventually([&] { return source.ended() >= 2; })) << source.ended() << " server connections ended";
    // The program gets what the kernel held for it, then the end.
    EXPECT_GT(idle.readAll().size(), 0u);
}

TEST(TunnelEndToEnd, AProgramThatPausesWhileMebibytesArriveGetsEveryByteWhenItReadsAgain) {
    // Ten seconds of a download at 6.3 MB/s: all of it waits at the phone.
    const std::size_t size = 60 * 1024 * 1024;
    auto script = std::make_shared<const std::vector<std::uint8_t>>(OffsetPattern::bytes(0, size));
    LoopbackServer server(script);
    HubRig hub;
    auto session = Uuid::random();
    auto port = hub.rig.open(session, server.port());
    Client client(port, 64 * 1024);
    // All but what the phone's socket buffer takes waits at the phone. (A
    // Lanternfig on this machine that probes the phone's port may add a
    // little of its own, never less.)
    const std::int64_t kernel = 8 * 1024 * 1024;
    ASSERT_TRUE(eventually([&] { return hub.rig.block(hub.rig.forwarder->heldBytes()) >= std::int64_t{size} - kernel; },
                           std::chrono::seconds(60)))
        << hub.rig.block(hub.rig.forwarder->heldBytes()) << " of " << size << " bytes wait at the phone";
    const auto got = client.readAll();
    ASSERT_EQ(got.size(), size);
    EXPECT_EQ(OffsetPattern::firstDifference(0, got.data(), size), size) << "the first byte that differs";
}

TEST(TunnelEndToEnd, APhoneThatStopsReadingItsLinkHoldsBackNoOtherPhone) {
    LocalTransports transports;
    auto phone = transports.phone(TunnelRig::phoneID);
    const std::string otherID = "55555555666666667777777788888888";
    auto other = transports.phone(otherID);
    LoopbackServer source(LoopbackServer::Mode::source);
    const std::size_t size = 16 * 1024 * 1024;
    auto script = std::make_shared<const std::vector<std::uint8_t>>(OffsetPattern::bytes(0, size));
    LoopbackServer download(script);
    {
        // The other phone reaches the computer through a relay.
        std::optional<StallingRelay> relay(std::in_place, transports.macPort());
        TunnelRig rig(transports.loop.executor(), transports.mac, phone);
        rig.addPhone(otherID, other);
        phone->connect("127.0.0.1", transports.macPort());
        other->connect("127.0.0.1", relay->port());
        // Once that phone knows the computer, the relay stops passing on
        // what the computer sends it.
        ASSERT_TRUE(eventually([&] {
            for (const auto& line : other->diagnostics()) {
                if (line.find("received advert") != std::string::npos) return true;
            }
            return false;
        }));
        relay->stall();
        // Its programs open many streams to an endless server.
        auto stuck = Uuid::random();
        const auto stuckPort = rig.open(stuck, source.port(), 1800, otherID);
        std::vector<std::unique_ptr<Client>> stuckClients;
        for (int i = 0; i < 32; ++i) stuckClients.push_back(std::make_unique<Client>(stuckPort));
        // The computer reads that phone's server only while its link has
        // room: what it took stops growing, far below what the server offers.
        std::int64_t carried = -1;
        ASSERT_TRUE(eventually(
            [&] {
                const auto before = rig.block(rig.service->stats(stuck))->bytesFromServer;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                carried = rig.block(rig.service->stats(stuck))->bytesFromServer;
                return carried > 0 && carried == before;
            },
            std::chrono::seconds(60)));
        EXPECT_LT(carried, 48 * 1024 * 1024);

        // This phone's download arrives whole, while the other's link is
        // still stalled and still open.
        auto session = Uuid::random();
        Client client(rig.open(session, download.port()));
        const auto got = client.readAll();
        ASSERT_EQ(got.size(), size);
        EXPECT_EQ(OffsetPattern::firstDifference(0, got.data(), size), size) << "the first byte that differs";
        EXPECT_TRUE(relay->busiestTargetConnectionOpen()) << "the stalled phone's connection was dropped meanwhile";
        EXPECT_LT(rig.block(rig.service->stats(stuck))->bytesFromServer, 48 * 1024 * 1024);
        relay.reset();  // its connection ends, and what waited for it with it
    }
}

TEST(TunnelEndToEnd, ReplayedFramesAreDroppedAndAReplayedOpenCannotReviveAClosedStream) {
    PythonHttpServer server;
    HubRig hub;
    // Every frame arrives twice.
    hub.hub->setTamper([](const SyncEnvelope& envelope) {
        if (envelope.kind != SyncEnvelope::Kind::tunnelData) return std::vector<SyncEnvelope>{envelope};
        return std::vector<SyncEnvelope>{envelope, envelope};
    });
    auto session = Uuid::random();
    auto port = hub.rig.open(session, server.port);
    auto answer = httpGet(port);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u);
    EXPECT_NE(answer.find("</html>"), std::string::npos);
    auto stats = hub.rig.block(hub.rig.service->stats(session));
    EXPECT_EQ(stats->bytesFromServer, static_cast<std::int64_t>(answer.size()));
    EXPECT_EQ(stats->connections, 1);
    // (Copies of frames that arrive after their stream ended count as gaps.)
    EXPECT_TRUE(eventually([&] { return hub.rig.block(hub.rig.service->stats(session))->openConnections == 0; }));
    hub.hub->setTamper(nullptr);

    // The phone's first frame, the stream's open, sent again after the stream
    // ended: the server gets no new connection.
    auto fromPhone = tunnelDataFrom(hub.hub->log(), TunnelRig::phoneID);
    ASSERT_FALSE(fromPhone.empty());
    hub.hub->deliver(fromPhone.front());
    auto probe = httpGet(port);  // a new stream, which the server does answer
    EXPECT_EQ(probe.rfind("HTTP/1.0 200", 0), 0u);
    EXPECT_EQ(hub.rig.block(hub.rig.service->stats(session))->connections, 2);
}

TEST(TunnelEndToEnd, AFrameOutOfOrderEndsItsStreamAndTellsThePhone) {
    LoopbackServer echo(LoopbackServer::Mode::echo);
    HubRig hub;
    auto session = Uuid::random();
    auto port = hub.rig.open(session, echo.port());
    Client client(port);
    client.write("hello");
    char buffer[5];
    asio::read(client.socket, asio::buffer(buffer));
    // Stream 1 has carried its open and one data frame: number 5 is ahead.
    hub.rig.block(hub.rig.service->handle(TunnelFrame{session, 1, 5, TunnelFrame::Op::data, {'x'}},
                                          TunnelRig::phoneID));
    EXPECT_EQ(client.readAll(), "");  // the phone was told and closed the program's connection
    EXPECT_EQ(hub.rig.block(hub.rig.service->stats(session))->droppedGaps, 1);
    // Stream 1's connection reached the server (its echo came back); probes
    // of a running Lanternfig may have reached it too, and end on their own.
    EXPECT_TRUE(eventually([&] { return echo.connections() >= 1 && echo.ended() == echo.connections(); }))
        << echo.ended() << " of " << echo.connections() << " connections ended";
}

TEST(TunnelEndToEnd, AStreamWhoseDataOvertookItsOpenEndsInsteadOfStartingWithout) {
    LoopbackServer echo(LoopbackServer::Mode::echo);
    // Each stream's open from the phone is held back and arrives right after
    // the stream's next frame. (The hub calls this under its own lock.)
    std::map<std::uint32_t, SyncEnvelope> heldOpens;
    HubRig hub;
    const auto key = SecretBytes(std::vector<std::uint8_t>(32, 0x17));
    hub.hub->setTamper([&](const SyncEnvelope& envelope) {
        auto frame = envelope.kind == SyncEnvelope::Kind::tunnelData && envelope.from == TunnelRig::phoneID
                         ? TunnelEnvelopes::open(envelope, key.view())
                         : std::nullopt;
        if (!frame) return std::vector<SyncEnvelope>{envelope};
        if (frame->op == TunnelFrame::Op::open) {
            heldOpens.emplace(frame->stream, envelope);
            return std::vector<SyncEnvelope>{};
        }
        auto held = heldOpens.find(frame->stream);
        if (held == heldOpens.end()) return std::vector<SyncEnvelope>{envelope};
        std::vector<SyncEnvelope> swapped{envelope, held->second};
        heldOpens.erase(held);
        return swapped;
    });
    auto session = Uuid::random();
    auto port = hub.rig.open(session, echo.port());
    Client client(port);
    client.write("hello");
    // The program's connection is closed, not left waiting for an echo that
    // cannot come (within 30 s: a wait that never ends fails here).
    // (Read with recv itself: Asio's blocking read waits on past the socket's time-out.)
    timeval limit{30, 0};
    ::setsockopt(client.socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    const auto n = ::recv(client.socket.native_handle(), &byte, 1, 0);
    const int error = n < 0 ? errno : 0;
    EXPECT_EQ(n, 0) << "recv: " << (n < 0 ? std::strerror(error) : "an echo came back");
    // The late open started no connection to the server.
    auto stats = hub.rig.block(hub.rig.service->stats(session));
    EXPECT_EQ(stats->connections, 0);
    EXPECT_GE(stats->droppedGaps, 1);
    EXPECT_TRUE(eventually([&] { return hub.rig.block(hub.rig.forwarder->stats(session))->openConnections == 0; }));
    hub.hub->setTamper(nullptr);
}

TEST(TunnelEndToEnd, FramesForAnUnknownSessionOrFromAnotherPhoneChangeNothing) {
    LoopbackServer echo(LoopbackServer::Mode::echo);
    HubRig hub;
    auto session = Uuid::random();
    hub.rig.open(session, echo.port());
    const auto before = hub.hub->log().size();
    hub.rig.block(hub.rig.service->handle(TunnelFrame{Uuid::random(), 1, 0, TunnelFrame::Op::open, {}},
                                          TunnelRig::phoneID));
    hub.rig.block(hub.rig.service->handle(TunnelFrame{session, 1, 0, TunnelFrame::Op::open, {}}, "another phone"));
    hub.rig.block(hub.rig.forwarder->handle(TunnelFrame{Uuid::random(), 0, 0, TunnelFrame::Op::close, {}}));
    EXPECT_EQ(hub.rig.block(hub.rig.service->stats(session)), TunnelStats{});
    EXPECT_EQ(echo.connections(), 0);
    EXPECT_EQ(hub.hub->log().size(), before);
    EXPECT_TRUE(hub.rig.block(hub.rig.forwarder->isActive(session)));
}

TEST(TunnelEndToEnd, ClosingASessionSendsItsCloseBehindItsDataAndEndsBothEnds) {
    LoopbackServer source(LoopbackServer::Mode::source);
    HubRig hub;
    auto session = Uuid::random();
    auto port = hub.rig.open(session, source.port());
    Client client(port);
    ASSERT_TRUE(eventually([&] { return hub.rig.block(hub.rig.service->stats(session))->bytesFromServer > 0; }));
    hub.rig.block(hub.rig.service->close(session));
    client.readAll();
    EXPECT_TRUE(eventually([&] { return hub.rig.endedAtPhone() == std::vector<Uuid>{session}; }));
    // The computer's end is reported once its sender has passed the close on,
    // which may be after the phone has handled it.
    EXPECT_TRUE(eventually([&] { return hub.rig.closedAtComputer() == std::vector<Uuid>{session}; }));
    // From the computer, the session's close is the last of its frames.
    std::vector<TunnelFrame> frames;
    for (const auto& envelope : tunnelDataFrom(hub.hub->log(), TunnelRig::macID)) {
        frames.push_back(*TunnelEnvelopes::open(envelope, SecretBytes(std::vector<std::uint8_t>(32, 0x17)).view()));
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().stream, 0u);
    EXPECT_EQ(frames.back().op, TunnelFrame::Op::close);
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](const TunnelFrame& f) { return f.stream == 0; }), 1);
}

TEST(TunnelEndToEnd, OverTheLocalTransportOnLoopback) {
    PythonHttpServer server;
    LocalTransports transports;
    auto phone = transports.phone(TunnelRig::phoneID);
    {
        TunnelRig rig(transports.loop.executor(), transports.mac, phone);
        phone->connect("127.0.0.1", transports.macPort());
        auto session = Uuid::random();
        auto port = rig.open(session, server.port);
        auto answer = httpGet(port);
        EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find("</html>"), std::string::npos);
    }
}
