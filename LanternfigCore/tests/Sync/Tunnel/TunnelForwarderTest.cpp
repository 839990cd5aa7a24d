/*
 * Drives a TunnelForwarder alone, with each test playing both of its neighbours: real loopback
 * sockets stand for the phone's programs, and frames passed to handle stand for the computer. What
 * the forwarder sends back and which sessions it reports as ended are collected in two lists under
 * one mutex, and the tests check those lists, the sockets and the statistics. Connecting and
 * sending finish at different times, so a test first waits with eventually for the expected frame
 * and only then looks at its numbers. Each direction of a stream counts its frames from 0
 * independently of the other. The last test also measures processor time while the process has no
 * descriptors to spare.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <mutex>
#include <optional>
#include <vector>

#include "Sync/Tunnel/TunnelForwarder.h"
#include "testing/NoDescriptorsLeft.h"
#include "testing/SyncTestLoop.h"
#include "testing/TunnelRig.h"

using namespace lanternfig;
using lanternfig::testing::eventually;
using lanternfig::testing::SyncTestLoop;
using Op = TunnelFrame::Op;
using asio::ip::tcp;

namespace {

// The bench must be declared before any socket made on its io, because an Asio socket may not
// outlive its io_context.
struct ForwarderBench {
    SyncTestLoop loop{3};
    // The forwarder gets its time from this clock, so the tests compute each session's expiry from
    // clock.now() and not from the system's time.
    lanternfig::testing::TunnelRigClock clock;
    // Guards sent and ended, which the callbacks fill from the loop while the test's thread reads
    // them.
    std::mutex mutex;
    std::vector<TunnelFrame> sent;
    std::vector<Uuid> ended;
    // Declared after the loop, the clock, the mutex and both lists, since its callbacks use them
    // through this: members are destroyed in reverse order, so these are still there when the
    // bench lets go of the forwarder.
    std::shared_ptr<TunnelForwarder> forwarder = TunnelForwarder::make(
        loop.executor(),
        [this](Uuid, TunnelFrame frame) -> asio::awaitable<void> {
            std::lock_guard lock(mutex);
            sent.push_back(std::move(frame));
            co_return;
        },
        [this](Uuid session) {
            std::lock_guard lock(mutex);
            ended.push_back(session);
        },
        clock.function());
    asio::io_context io;

    // This body runs before any member is destroyed, so the frames and reports that the shutdown
    // still causes find the lists and the mutex alive.
    ~ForwarderBench() {
        run(forwarder->shutdown());
        forwarder->waitUntilSent();
    }
    // Blocks the test's thread until the operation has finished on the loop. The lambda holds the
    // operation by reference, which is valid only because this call waits for the result.
    template <typename T>
    T run(asio::awaitable<T> operation) {
        return loop.run([&]() -> asio::awaitable<T> { co_return co_await std::move(operation); });
    }
    // Returns a copy in sending order, so a caller can index it without the lock. Each call is a
    // new snapshot of everything sent since the bench began, not just what is new.
    std::vector<TunnelFrame> frames(Op op) {
        std::lock_guard lock(mutex);
        std::vector<TunnelFrame> found;
        for (const auto& frame : sent) {
            if (frame.op == op) found.push_back(frame);
        }
        return found;
    }
    // Returns once the kernel has completed the connection, which can be before the forwarder has
    // accepted it. A test that needs the stream waits for its open frame.
    std::unique_ptr<tcp::socket> connect(std::uint16_t port) {
        auto socket = std::make_unique<tcp::socket>(io);
        socket->connect({asio::ip::address_v4::loopback(), port});
        return socket;
    }
};

}  // namespace

TEST(TunnelForwarder, ThePreferredPortIsTakenWhenFreeAndAnyFreePortOtherwise) {
    ForwarderBench bench;
    // Port 0 lets the system choose a free port, which the acceptor then occupies by listening on
    // it.
    tcp::acceptor taken(bench.io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto busy = taken.local_endpoint().port();
    auto first = bench.run(bench.forwarder->start(Uuid::random(), busy, bench.clock.now() + 60));
    EXPECT_NE(first, busy);
    taken.close();
    // A second session, started while the first still runs on its other port.
    auto second = bench.run(bench.forwarder->start(Uuid::random(), busy, bench.clock.now() + 60));
    EXPECT_EQ(second, busy);
}

TEST(TunnelForwarder, ConnectionsBecomeNumberedStreamsUpToTheLimit) {
    ForwarderBench bench;
    auto session = Uuid::random();
    auto port = bench.run(bench.forwarder->start(session, 0, bench.clock.now() + 60));
    std::vector<std::unique_ptr<tcp::socket>> clients;
    for (int i = 0; i < 64; ++i) clients.push_back(bench.connect(port));
    ASSERT_TRUE(eventually([&] { return bench.frames(Op::open).size() == 64; }));
    auto opens = bench.frames(Op::open);
    // Client i becomes stream i + 1, because stream 0 belongs to the session itself. The open
    // spends number 0, so the stream's first data is number 1.
    for (std::uint32_t i = 0; i < 64; ++i) EXPECT_EQ((std::pair{opens[i].stream, opens[i].seq}), (std::pair{i + 1, 0ul}));

    // The 65th is closed at once and spends no number.
    auto extra = bench.connect(port);
    char byte;
    asio::error_code error;
    extra->read_some(asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, asio::error::eof);

    // The first data of a stream follows its open.
    asio::write(*clients[0], asio::buffer(std::string("hi")));
    ASSERT_TRUE(eventually([&] { return bench.frames(Op::data).size() == 1; }));
    EXPECT_EQ((std::pair{bench.frames(Op::data)[0].stream, bench.frames(Op::data)[0].seq}), (std::pair{1u, 1ul}));

    // A program that ends its connection: one close for its stream; room again.
    clients[1]->close();
    ASSERT_TRUE(eventually([&] { return bench.frames(Op::close).size() == 1; }));
    EXPECT_EQ(bench.frames(Op::close)[0].stream, 2u);
    auto again = bench.connect(port);
    ASSERT_TRUE(eventually([&] { return bench.frames(Op::open).size() == 65; }));
    // Stream 65 shows two things: the refused connection used up no number, and the number 2 of
    // the closed stream is not given out again. The count is 64 - 1 + 1 = 64.
    EXPECT_EQ(bench.frames(Op::open).back().stream, 65u);
    EXPECT_EQ(bench.run(bench.forwarder->stats(session))->openConnections, 64);
}

TEST(TunnelForwarder, TheComputersCloseFlushesAndSendsNothingBackAndStream0EndsTheSessionOnce) {
    ForwarderBench bench;
    auto session = Uuid::random();
    auto port = bench.run(bench.forwarder->start(session, 0, bench.clock.now() + 60));
    auto client = bench.connect(port);
    ASSERT_TRUE(eventually([&] { return bench.frames(Op::open).size() == 1; }));
    const std::string answer(200000, 'r');
    // Numbers the computer's frames from 0 though the phone's open has already used its own 0. The
    // close takes the number right after the last piece, as a skipped one would be a gap.
    std::uint64_t seq = 0;
    for (std::size_t at = 0; at < answer.size(); at += TunnelFrame::maxPayload) {
        auto piece = answer.substr(at, TunnelFrame::maxPayload);
        bench.run(bench.forwarder->handle(TunnelFrame{session, 1, seq++, Op::data, Bytes(piece.begin(), piece.end())}));
    }
    bench.run(bench.forwarder->handle(TunnelFrame{session, 1, seq++, Op::close, {}}));
    std::string got(answer.size(), '\0');
    // Reads exactly the answer's length, so the read after it can yield only surplus bytes or the
    // end of the connection.
    asio::read(*client, asio::buffer(got));
    EXPECT_EQ(got, answer);
    char byte;
    asio::error_code error;
    client->read_some(asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, asio::error::eof);
    EXPECT_TRUE(bench.frames(Op::close).empty());
    EXPECT_EQ(bench.run(bench.forwarder->stats(session))->bytesFromServer, static_cast<std::int64_t>(answer.size()));

    bench.run(bench.forwarder->handle(TunnelFrame{session, 0, 0, Op::close, {}}));
    // Stops a session that the computer's close has already ended, so a second report would show
    // up in ended.
    bench.run(bench.forwarder->stop(session));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(bench.mutex);
        return bench.ended.size() == 1;
    }));
    EXPECT_FALSE(bench.run(bench.forwarder->isActive(session)));
    EXPECT_EQ(bench.frames(Op::close).size(), 1u);  // the session's own, on stream 0
}

TEST(TunnelForwarder, StreamNumbersAreItsOwnAndFramesOnStreamsItNeverOpenedChangeNothing) {
    ForwarderBench bench;
    auto session = Uuid::random();
    auto port = bench.run(bench.forwarder->start(session, 0, bench.clock.now() + 60));
    // The computer speaks of streams the phone never opened, the very last
    // number among them.
    for (const auto& frame : std::vector<TunnelFrame>{{session, 0xFFFFFFFF, 5, Op::data, {'x'}},
                                                      {session, 0xFFFFFFFF, 0, Op::data, {'y'}},
                                                      {session, 0xFFFFFFFF, 1, Op::close, {}},
                                                      {session, 1, 0, Op::data, {'z'}},
                                                      {session, 2, 7, Op::open, {}}}) {
        bench.run(bench.forwarder->handle(frame));
    }
    // The next local connection is still stream 1, numbered from 0.
    auto client = bench.connect(port);
    ASSERT_TRUE(eventually([&] { return bench.frames(Op::open).size() == 1; }));
    // Had the forwarder taken its next number from the frames above, 0xFFFFFFFF + 1 would have
    // wrapped to 0, the session's own stream.
    ASSERT_EQ((std::pair{bench.frames(Op::open)[0].stream, bench.frames(Op::open)[0].seq}), (std::pair{1u, 0ul}));
    // Its first frame from the computer is the one numbered 0.
    bench.run(bench.forwarder->handle(TunnelFrame{session, 1, 0, Op::data, {'o', 'k'}}));
    // These bytes arrive only if the earlier stray frame numbered 0 on stream 1 was not
    // remembered. Otherwise this one would count as a repeat and the read would wait.
    char got[2];
    asio::read(*client, asio::buffer(got));
    EXPECT_EQ(std::string(got, 2), "ok");
    // Its end closes just that stream: the session goes on.
    client->close();
    ASSERT_TRUE(eventually([&] { return bench.frames(Op::close).size() == 1; }));
    EXPECT_EQ(bench.frames(Op::close)[0].stream, 1u);
    EXPECT_TRUE(bench.run(bench.forwarder->isActive(session)));
    EXPECT_EQ(bench.run(bench.forwarder->stats(session))->droppedGaps, 0);
}

TEST(TunnelForwarder, AProgramThatStopsReadingLosesItsStreamPastTheBoundAndNoOtherDoes) {
    ForwarderBench bench;
    auto session = Uuid::random();
    auto port = bench.run(bench.forwarder->start(session, 0, bench.clock.now() + 60));
    auto idle = bench.connect(port);     // stream 1: reads nothing
    auto reading = bench.connect(port);  // stream 2
    ASSERT_TRUE(eventually([&] { return bench.frames(Op::open).size() == 2; }));
    // The computer sends stream 1 more than it may hold (the kernel's socket
    // buffers take a few MiB on top), and stream 2 a little now and then.
    std::int64_t mostHeld = 0;
    bench.loop.run([&]() -> asio::awaitable<void> {
        Bytes payload(TunnelFrame::maxPayload, 0x49);
        // Twice the bound, so that the stream still passes it after the kernel's buffers have
        // taken their share. The frames left over once the stream has ended must not cause a
        // second close.
        const std::uint64_t frames = 2 * TunnelEnd::maxUnwrittenPerStream / TunnelFrame::maxPayload;
        for (std::uint64_t seq = 0; seq < frames; ++seq) {
            auto handling = bench.forwarder->handle(TunnelFrame{session, 1, seq, Op::data, payload});
            co_await std::move(handling);
            if (seq % 256 == 0) {
                // Stream 2 has its own numbering: seq 0, 256 and 512 give its frames 0, 1 and 2.
                auto other = bench.forwarder->handle(TunnelFrame{session, 2, seq / 256, Op::data, {'r'}});
                co_await std::move(other);
                auto asking = bench.forwarder->heldBytes();
                const std::int64_t held = co_await std::move(asking);
                mostHeld = std::max(mostHeld, held);
            }
        }
    }, std::chrono::seconds(120));
    // heldBytes is asked for no particular stream, so the small allowance leaves room for the
    // single bytes of stream 2.
    EXPECT_LE(mostHeld, TunnelEnd::maxUnwrittenPerStream + 64);
    // The phone told the computer, once, and the program sees its connection end.
    ASSERT_TRUE(eventually([&] { return bench.frames(Op::close).size() == 1; }));
    EXPECT_EQ(bench.frames(Op::close)[0].stream, 1u);
    asio::error_code error;
    // The program first gets what the kernel had already buffered for it, so the end shows only
    // after reading that away.
    std::vector<char> sink(1 << 20);
    while (!error) idle->read_some(asio::buffer(sink), error);
    // The other stream got each of its bytes.
    const std::size_t others = 2 * TunnelEnd::maxUnwrittenPerStream / TunnelFrame::maxPayload / 256;
    std::string got(others, '\0');
    asio::read(*reading, asio::buffer(got));
    EXPECT_EQ(got, std::string(others, 'r'));
    EXPECT_TRUE(eventually([&] { return bench.run(bench.forwarder->heldBytes()) == 0; }));
    // And it is still open.
    bench.run(bench.forwarder->handle(TunnelFrame{session, 2, others, Op::data, {'!'}}));
    char last = 0;
    asio::read(*reading, asio::buffer(&last, 1));
    EXPECT_EQ(last, '!');
}

namespace {

// Processor time of the whole process so far, in seconds.
double processorSeconds() {
    // User and system time are added because a loop of failing accepts spends much of its time in
    // the kernel. The figure covers all threads, the forwarder's among them: 1 s and 500000 µs
    // give 1.5.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

TEST(TunnelForwarder, OutOfDescriptorsTheListenerWaitsInsteadOfSpinningAndThenTakesTheConnection) {
    if (!lanternfig::testing::NoDescriptorsLeft::available()) {
        GTEST_SKIP() << "not under the sanitizers: their own checks need the descriptors this test takes";
    }
    ForwarderBench bench;
    auto session = Uuid::random();
    auto port = bench.run(bench.forwarder->start(session, 0, bench.clock.now() + 60));
    tcp::socket client(bench.io);
    client.open(tcp::v4());  // its descriptor, before there are none
    double busy = 0;
    bool taken = false;
    {
        lanternfig::testing::NoDescriptorsLeft none(client.native_handle());
        // Copied out because none ends with this block, which gives the descriptors back before
        // the assertions run.
        taken = none.inForce();
        // Waits in the listener's queue: each accept fails for want of a descriptor.
        client.connect({asio::ip::address_v4::loopback(), port});
        const double before = processorSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        busy = processorSeconds() - before;
    }
    ASSERT_TRUE(taken);
    // A thread that retried without pause would use close to a whole second here, while the
    // sleeping test thread uses almost nothing.
    EXPECT_LT(busy, 0.3) << "processor seconds spent in one second without descriptors";
    // With descriptors again, the waiting connection becomes a stream, opened
    // before its bytes. Other programs on this machine may probe the new port
    // meanwhile: the test's own stream is the one its bytes come through.
    const std::string marker = "waited";
    asio::write(client, asio::buffer(marker));
    std::optional<std::uint32_t> stream;
    ASSERT_TRUE(eventually([&] {
        // Built anew on each attempt, since frames returns everything from the start and a kept
        // map would append the same bytes twice. Joining the payloads by stream also finds a
        // marker split over several frames.
        std::map<std::uint32_t, std::string> bytes;
        for (const auto& frame : bench.frames(Op::data)) {
            bytes[frame.stream].append(frame.payload.begin(), frame.payload.end());
        }
        for (const auto& [number, text] : bytes) {
            if (text == marker) stream = number;
        }
        return stream.has_value();
    }));
    const auto opens = bench.frames(Op::open);
    EXPECT_TRUE(std::any_of(opens.begin(), opens.end(),
                            [&](const TunnelFrame& open) { return open.stream == *stream && open.seq == 0; }));
}
