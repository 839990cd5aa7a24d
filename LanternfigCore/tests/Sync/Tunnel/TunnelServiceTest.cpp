/*
 * Drives a TunnelService through its public calls with fakes on both sides, so a test can see what
 * a phone receives and what happens to a server connection. ServiceBench feeds phone frames in
 * through handle and phoneSends and server bytes through serverSends, while the callbacks it gives
 * the service record frames, sockets and ended sessions under one mutex. A call made with run has
 * finished when run returns, but outgoing frames and session endings may follow later, so the
 * tests poll for those with eventually. Stream numbers start at sequence 0 with the open, so a
 * stream's first data frame carries 1.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Sync/Tunnel/TunnelService.h"
#include "testing/SyncTestLoop.h"
#include "testing/TunnelRig.h"

using namespace lanternfig;
using lanternfig::testing::eventually;
using lanternfig::testing::SyncTestLoop;
using Op = TunnelFrame::Op;

namespace {

const std::string phone = "phone-one";

// A server connection the test drives by hand: it records what the service
// does to it and can report bytes written and deliver bytes read.
struct FakeServerSocket final : TunnelSocket {
    explicit FakeServerSocket(Callbacks c, bool writes) : callbacks(std::move(c)), writesAtOnce(writes) {}
    void send(Bytes bytes) override {
        std::lock_guard lock(mutex);
        received += bytes.size();
        // Reporting the write from inside send means no unwritten bytes pile up for this socket.
        // When writesAtOnce is false they stay counted as held until the test calls onWritten
        // itself.
        if (writesAtOnce) callbacks.onWritten(bytes.size());
    }
    void close() override { closed = true; }
    // Recorded apart from closed so that a test can tell the two endings from each other: the
    // phone's own close is expected to set this flag, a gap or a broken bound to set the other.
    void closeAfterFlushing() override { flushed = true; }

    Callbacks callbacks;
    bool writesAtOnce;
    std::mutex mutex;
    std::size_t received = 0;
    // Atomic because the service sets these flags from the loop while the test's thread reads
    // them.
    std::atomic<bool> closed{false};
    std::atomic<bool> flushed{false};
};

// The service is declared after the state its callbacks reach through this, so that state exists
// before the service is made and is destroyed after the bench lets go of it.
struct ServiceBench {
    SyncTestLoop loop{3};
    lanternfig::testing::TunnelRigClock clock;
    // Copied into each socket when it is created, so a test has to change it before it opens a
    // stream.
    bool writesAtOnce = true;
    std::mutex mutex;
    std::vector<TunnelFrame> sent;
    std::set<std::string> stuck;  // phones whose link has no room
    // Kept in the order the streams were opened: with streams 1, 2 and 3 opened in turn, stream 3
    // is at index 2. A refused open adds nothing here.
    std::vector<std::shared_ptr<FakeServerSocket>> sockets;
    std::vector<TunnelService::SessionInfo> closed;
    std::shared_ptr<TunnelService> service = TunnelService::make(
        loop.executor(),
        [this](std::string, TunnelFrame frame) -> asio::awaitable<void> {
            std::lock_guard lock(mutex);
            sent.push_back(std::move(frame));
            co_return;
        },
        [this](const TunnelService::SessionInfo& info) {
            std::lock_guard lock(mutex);
            closed.push_back(info);
        },
        clock.function(),
        [this](std::uint16_t, TunnelSocket::Callbacks callbacks) {
            // The port is ignored, since nothing is really connected. The mutex is needed because
            // the test's thread reads the vector while the loop may be adding to it.
            auto socket = std::make_shared<FakeServerSocket>(std::move(callbacks), writesAtOnce);
            std::lock_guard lock(mutex);
            sockets.push_back(socket);
            return socket;
        },
        [this](const std::string& phoneID) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            // Asks again every 2 ms until the phone is no longer stuck. isStuck holds the mutex
            // for the lookup only, so setStuck can get in while this coroutine sleeps.
            while (isStuck(phoneID)) {
                timer.expires_after(std::chrono::milliseconds(2));
                co_await timer.async_wait(asio::use_awaitable);
            }
        });

    bool isStuck(const std::string& phoneID) {
        std::lock_guard lock(mutex);
        return stuck.contains(phoneID);
    }
    void setStuck(const std::string& phoneID, bool isStuck) {
        std::lock_guard lock(mutex);
        if (isStuck) {
            stuck.insert(phoneID);
        } else {
            stuck.erase(phoneID);
        }
    }

    // The service's callbacks write into this bench, so it is shut down and its last frames are
    // waited for before any member goes away.
    ~ServiceBench() {
        run(service->shutdown());
        service->waitUntilSent();
    }

    // Blocks the test's thread until the operation has its result, which is why the lambda may
    // capture the operation by reference.
    template <typename T>
    T run(asio::awaitable<T> operation) {
        return loop.run([&]() -> asio::awaitable<T> { co_return co_await std::move(operation); });
    }
    // The expiry is counted from the bench's clock, not from real time, so a negative lifetime
    // makes a session that has already expired and clock.advance can carry a session past its end.
    TunnelService::SessionInfo open(double lifetime = 1800, std::string owner = phone) {
        TunnelService::SessionInfo info{Uuid::random(), std::move(owner), "server", 3000, clock.now() + lifetime};
        run(service->open(info));
        return info;
    }
    // Sends the frame as the session's own phone. A test that needs a frame from a different phone
    // has to call service->handle directly.
    bool handle(const TunnelService::SessionInfo& info, std::uint32_t stream, std::uint64_t seq, Op op,
                Bytes payload = {}) {
        return run(service->handle(TunnelFrame{info.id, stream, seq, op, std::move(payload)}, info.phoneID));
    }
    // Frames sent to the phones so far.
    std::vector<TunnelFrame> toPhone() {
        // Hands back a copy, so callers can walk the frames without the lock while the service
        // goes on sending.
        std::lock_guard lock(mutex);
        return sent;
    }
    std::vector<TunnelFrame> toPhone(const TunnelService::SessionInfo& info) {
        std::vector<TunnelFrame> frames;
        // Moving the frames out is harmless here, because the loop walks the temporary copy and
        // not the recorded vector.
        for (auto& frame : toPhone()) {
            if (frame.session == info.id) frames.push_back(std::move(frame));
        }
        return frames;
    }
    // Hands `count` pieces "read from the server" to the service one after
    // another from a task of its own, as the socket does: the next piece is
    // read only once the service took the last.
    void serverSends(const std::shared_ptr<FakeServerSocket>& socket, std::size_t count, std::size_t size,
                     std::uint8_t fill) {
        // Returns at once while the pieces are still being delivered, so a test can look at the
        // service when delivery is held up halfway. The socket is captured by value and stays
        // alive as long as the task.
        asio::co_spawn(loop.executor(),
                       [socket, count, size, fill]() -> asio::awaitable<void> {
                           for (std::size_t i = 0; i < count; ++i) {
                               const Bytes piece(size, fill);
                               auto delivering = socket->callbacks.onData(piece);
                               co_await std::move(delivering);
                           }
                       },
                       asio::detached);
    }
    // Data frames of 32,768 bytes from the phone on the stream, numbered from `seq` on.
    void phoneSends(const TunnelService::SessionInfo& info, std::uint32_t stream, std::uint64_t& seq,
                    std::int64_t frames) {
        // Unlike serverSends this waits until all frames are handled. The caller's seq is advanced
        // by reference, so a second call on the same stream carries on without a gap.
        loop.run([&]() -> asio::awaitable<void> {
            Bytes payload(TunnelFrame::maxPayload, 0x41);
            for (std::int64_t i = 0; i < frames; ++i) {
                auto handling = service->handle(TunnelFrame{info.id, stream, seq++, Op::data, payload}, info.phoneID);
                co_await std::move(handling);
            }
        });
    }
    // Bytes taken from phones that no server connection has reported as written yet.
    std::int64_t held() { return run(service->heldBytes()); }
    std::size_t socketCount() {
        std::lock_guard lock(mutex);
        return sockets.size();
    }
    std::shared_ptr<FakeServerSocket> socket(std::size_t i) {
        std::lock_guard lock(mutex);
        return sockets.at(i);
    }
    // The answer is dereferenced unchecked, so ask only about a session the service still has
    // figures for.
    TunnelStats stats(const TunnelService::SessionInfo& info) { return *run(service->stats(info.id)); }
};

}  // namespace

TEST(TunnelService, SessionsAreListedByExpiryAndClosedBySelection) {
    ServiceBench bench;
    auto late = bench.open(1800);
    // Opened second but ending first, at 600.001 seconds against 900 and 1800, so the order of
    // opening cannot pass for the order of expiry.
    auto early = bench.open(0.001 + 600);
    auto middle = bench.open(900, "phone-two");
    auto active = bench.run(bench.service->active());
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0], early);
    EXPECT_EQ(active[1], middle);
    EXPECT_EQ(active[2], late);
    EXPECT_EQ(bench.run(bench.service->activeCount(phone)), 2u);

    // The predicate picks the sessions that stay, not the ones to end: middle matches it and is
    // the one expected to remain active.
    bench.run(bench.service->close([&](const TunnelService::SessionInfo& info) { return info.id == middle.id; }));
    EXPECT_EQ(bench.run(bench.service->active()), std::vector<TunnelService::SessionInfo>{middle});
    bench.run(bench.service->closeAll("phone-two"));
    EXPECT_TRUE(bench.run(bench.service->active()).empty());
    // Each ended once, the phone told once per session, on stream 0.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(bench.mutex);
        return bench.closed.size() == 3;
    }));
    // Three frames for three sessions show that neither way of closing tells a phone twice.
    auto frames = bench.toPhone();
    EXPECT_EQ(frames.size(), 3u);
    for (const auto& frame : frames) EXPECT_EQ((std::pair{frame.stream, frame.op}), (std::pair{0u, Op::close}));
}

TEST(TunnelService, ASessionWhoseExpiryHasPassedEndsAtOnceAndLateFramesAreDropped) {
    ServiceBench bench;
    auto gone = bench.open(-5);
    // No frame or call prompts this ending, so the test waits for the service to report it by
    // itself.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(bench.mutex);
        return bench.closed == std::vector<TunnelService::SessionInfo>{gone};
    }));
    auto live = bench.open(60);
    bench.clock.advance(61);  // past its expiry, before its timer fired
    bench.handle(live, 1, 0, Op::open);
    // No socket was made, so handle compares the expiry with the clock itself and does not rely on
    // the timer having ended the session.
    EXPECT_EQ(bench.socketCount(), 0u);
}

TEST(TunnelService, StreamsOpenOnceUpToTheLimitAndNumbersAreNeverReused) {
    ServiceBench bench;
    auto info = bench.open();
    for (std::uint32_t stream = 1; stream <= 64; ++stream) bench.handle(info, stream, 0, Op::open);
    EXPECT_EQ(bench.socketCount(), 64u);
    bench.handle(info, 65, 0, Op::open);  // one too many: refused without a word
    EXPECT_EQ(bench.socketCount(), 64u);
    EXPECT_TRUE(bench.toPhone().empty());

    // A second open of a live stream ends it and tells the phone.
    bench.handle(info, 3, 1, Op::open);
    // Number 1 was the right next number for stream 3, so it is the repeated open that ends the
    // stream and not a gap. Index 2 is stream 3's socket.
    EXPECT_TRUE(bench.socket(2)->closed);
    ASSERT_TRUE(eventually([&] { return bench.toPhone().size() == 1; }));
    EXPECT_EQ((std::pair{bench.toPhone()[0].stream, bench.toPhone()[0].op}), (std::pair{3u, Op::close}));

    // Room again, for a new number only: the old ones, replayed, open nothing.
    bench.handle(info, 3, 0, Op::open);
    // Stream 65 was refused earlier for lack of room, yet its number is spent all the same: there
    // is room now and it still opens nothing.
    bench.handle(info, 65, 0, Op::open);
    EXPECT_EQ(bench.socketCount(), 64u);
    bench.handle(info, 66, 0, Op::open);
    EXPECT_EQ(bench.socketCount(), 65u);
    // The live count is 64 - 1 + 1 = 64, as stream 3 ended and 66 took its place. The total counts
    // every stream that ever opened, 64 + 1 = 65, and leaves out the refused ones.
    EXPECT_EQ(bench.stats(info).openConnections, 64);
    EXPECT_EQ(bench.stats(info).connections, 65);
}

TEST(TunnelService, ThePhonesCloseFlushesAndAGapEndsTheStreamAndIsCounted) {
    ServiceBench bench;
    auto info = bench.open();
    bench.handle(info, 1, 0, Op::open);
    bench.handle(info, 1, 1, Op::data, {'a', 'b'});
    bench.handle(info, 1, 2, Op::close);
    // The two bytes sent before the close must still reach the server, so the connection is told
    // to flush first and is not cut off.
    EXPECT_TRUE(bench.socket(0)->flushed);
    EXPECT_FALSE(bench.socket(0)->closed);
    EXPECT_EQ(bench.socket(0)->received, 2u);

    bench.handle(info, 2, 0, Op::open);
    bench.handle(info, 2, 2, Op::data, {'x'});  // 1 is missing
    EXPECT_TRUE(bench.socket(1)->closed);
    bench.handle(info, 2, 3, Op::data, {'y'});  // the old stream again: one more gap, nothing sent
    auto stats = bench.stats(info);
    // Both frames of stream 2 count, number 2 that arrived in place of 1 and number 3 after the
    // stream had ended, though the phone is told only once.
    EXPECT_EQ(stats.droppedGaps, 2);
    EXPECT_EQ(stats.openConnections, 0);
    ASSERT_TRUE(eventually([&] { return bench.toPhone().size() == 1; }));
    // The first frame out belongs to stream 2, so the phone got no answer to its own close of
    // stream 1 before it.
    EXPECT_EQ((std::pair{bench.toPhone()[0].stream, bench.toPhone()[0].op}), (std::pair{2u, Op::close}));
    // Stream 0 takes only a close.
    bench.handle(info, 0, 0, Op::data, {'z'});
    EXPECT_EQ(bench.run(bench.service->active()).size(), 1u);
    // This close carries number 0, the same as the data frame just ignored, and still ends the
    // session.
    bench.handle(info, 0, 0, Op::close);
    EXPECT_TRUE(bench.run(bench.service->active()).empty());
}

TEST(TunnelService, ServerBytesAreCutIntoFramesAndReadOnlyWhileThePhonesLinkHasRoom) {
    ServiceBench bench;
    auto info = bench.open();
    bench.handle(info, 1, 0, Op::open);
    auto socket = bench.socket(0);
    // 100,000 bytes in one piece: numbered frames of at most 32,768 bytes,
    // sent without waiting for any word from the phone.
    bench.serverSends(socket, 1, 100000, 0x61);
    // 3 * 32,768 = 98,304, which leaves 1,696 bytes for the fourth frame.
    ASSERT_TRUE(eventually([&] { return bench.toPhone().size() == 4; }));
    std::vector<std::pair<std::uint64_t, std::size_t>> frames;
    for (const auto& frame : bench.toPhone()) frames.emplace_back(frame.seq, frame.payload.size());
    EXPECT_EQ(frames, (std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 32768}, {1, 32768}, {2, 32768}, {3, 1696}}));

    // While the phone's link has no room, the server's bytes wait in the
    // session's bounded lane and the socket is read no further.
    bench.setStuck(phone, true);
    // More than twice what the lane holds, so delivery must stall before the pieces run out. Each
    // piece is exactly one full frame, which makes the frame count below simple.
    const std::size_t pieces = 2 * TunnelEnd::laneCapacity + 40;
    bench.serverSends(socket, pieces, 32768, 0x62);
    std::int64_t queued = 0;
    // Two equal readings 50 ms apart are taken to mean that reading has stopped. The last one is
    // kept in queued for the check of the bound.
    ASSERT_TRUE(eventually([&] {
        const auto before = bench.stats(info).bytesFromServer;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queued = bench.stats(info).bytesFromServer;
        return queued == before;
    }));
    // The first 100,000 bytes had already gone out and are taken off. The bound leaves room for
    // two pieces beyond the lane's capacity.
    EXPECT_LE(queued - 100000, static_cast<std::int64_t>((TunnelEnd::laneCapacity + 2) * 32768));
    EXPECT_EQ(bench.toPhone().size(), 4u);
    bench.setStuck(phone, false);
    ASSERT_TRUE(eventually([&] { return bench.toPhone().size() == 4 + pieces; }));
    std::uint64_t seq = 0;
    // Numbering runs straight on across the stall: the first frame after it is 4, and none is
    // lost, repeated or out of order.
    for (const auto& frame : bench.toPhone()) EXPECT_EQ(frame.seq, seq++);
}

TEST(TunnelService, APhoneThatStopsReadingHoldsBackOnlyItsOwnSessions) {
    ServiceBench bench;
    const std::string other = "phone-two";
    auto stalled = bench.open(1800, other);
    auto flowing = bench.open(1800, phone);
    auto second = bench.open(1800, phone);
    bench.handle(stalled, 1, 0, Op::open);
    bench.handle(flowing, 1, 0, Op::open);
    bench.handle(second, 1, 0, Op::open);
    // The other phone stops reading while its server has far more to send
    // than its lane holds.
    bench.setStuck(other, true);
    bench.serverSends(bench.socket(0), 3 * TunnelEnd::laneCapacity, 32768, 0x6F);
    // Going on only once the stalled session has come to rest makes sure its lane is really backed
    // up while the other phone is tested.
    ASSERT_TRUE(eventually([&] {
        const auto before = bench.stats(stalled).bytesFromServer;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return bench.stats(stalled).bytesFromServer == before;
    }));
    // This phone's data, a stream's close and a whole session's close still go.
    bench.serverSends(bench.socket(1), 200, 1000, 0x31);
    bench.handle(flowing, 2, 0, Op::open);
    // The stream's next number would be 1, so 3 makes the service send a close for stream 2 alone.
    bench.handle(flowing, 2, 3, Op::data, {'x'});  // a gap: the phone is told
    bench.run(bench.service->close(second.id));
    EXPECT_TRUE(eventually([&] {
        std::int64_t carried = 0;
        bool streamClosed = false;
        for (const auto& frame : bench.toPhone(flowing)) {
            carried += static_cast<std::int64_t>(frame.payload.size());
            streamClosed = streamClosed || (frame.stream == 2 && frame.op == Op::close);
        }
        auto ofSecond = bench.toPhone(second);
        // All three must hold at once: 200,000 bytes carried, the close of stream 2 sent, and
        // exactly one frame for the closed session, on stream 0.
        return carried == 200 * 1000 && streamClosed && ofSecond.size() == 1 && ofSecond[0].stream == 0;
    })) << "a stuck phone held back another phone's frames";
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(bench.mutex);
        return bench.closed.size() == 1 && bench.closed[0] == second;
    }));
    // The callback that waits for room loops for as long as the phone is stuck, so it is released
    // before the bench's destructor waits for the remaining frames.
    bench.setStuck(other, false);
}

TEST(TunnelService, AServerThatStopsReadingLosesItsStreamPastTheBound) {
    ServiceBench bench;
    bench.writesAtOnce = false;  // the server reads nothing
    auto info = bench.open();
    bench.handle(info, 1, 0, Op::open);
    bench.handle(info, 2, 0, Op::open);
    bench.handle(info, 2, 1, Op::data, {'k'});
    // The number of full frames that exactly fill one stream's allowance, so reaching the bound is
    // allowed and only going past it ends the stream.
    const std::int64_t fits = TunnelEnd::maxUnwrittenPerStream / 32768;
    std::uint64_t seq = 1;
    bench.phoneSends(info, 1, seq, fits);
    EXPECT_FALSE(bench.socket(0)->closed);
    bench.phoneSends(info, 1, seq, 1);  // one frame more than the stream may hold
    EXPECT_TRUE(bench.socket(0)->closed);
    // The frame that broke the bound was not passed on to the server, so the count stops exactly
    // at the limit.
    EXPECT_EQ(bench.socket(0)->received, static_cast<std::size_t>(TunnelEnd::maxUnwrittenPerStream));
    ASSERT_TRUE(eventually([&] { return bench.toPhone().size() == 1; }));
    EXPECT_EQ((std::pair{bench.toPhone()[0].stream, bench.toPhone()[0].op}), (std::pair{1u, Op::close}));
    // What it held is given up; the other stream lives on with its own byte.
    EXPECT_FALSE(bench.socket(1)->closed);
    // Only the single byte of stream 2 is left. If the ended stream's bytes stayed counted, they
    // would eat into the bound shared by all streams.
    EXPECT_EQ(bench.held(), 1);
    EXPECT_EQ(bench.stats(info).openConnections, 1);
}

TEST(TunnelService, PastTheBoundOfAllStreamsTheOneHoldingMostEnds) {
    ServiceBench bench;
    bench.writesAtOnce = false;
    auto info = bench.open();
    const std::int64_t perStream = TunnelEnd::maxUnwrittenPerStream / 32768;
    const std::int64_t whole = TunnelEnd::maxUnwrittenTotal / 32768;
    // Stream 1 holds the most, one frame within its own bound; streams 2 to
    // 5 then fill up until all of them together hold exactly the bound of
    // the whole, each of them less than stream 1.
    std::vector<std::uint64_t> seqs(6, 1);
    // The counters start at 1 because these opens use number 0. There are six of them so that a
    // stream's number is its index, and index 0 goes unused.
    for (std::uint32_t stream = 1; stream <= 5; ++stream) bench.handle(info, stream, 0, Op::open);
    bench.phoneSends(info, 1, seqs[1], perStream - 1);
    // With made-up bounds of 8 frames per stream and 24 in all, stream 1 takes 7 and 17 are left.
    // Streams 2 to 4 then get 4 each and stream 5 gets 4 + 1 = 5, which adds up to 24.
    const std::int64_t rest = whole - (perStream - 1);
    for (std::uint32_t stream = 2; stream <= 5; ++stream) {
        bench.phoneSends(info, stream, seqs[stream], rest / 4 + (stream == 5 ? rest % 4 : 0));
    }
    EXPECT_EQ(bench.held(), TunnelEnd::maxUnwrittenTotal);
    EXPECT_FALSE(bench.socket(0)->closed);
    bench.phoneSends(info, 5, seqs[5], 1);  // one frame more than the whole may hold
    // The extra frame came on stream 5, but stream 1 pays for it because it holds the most.
    EXPECT_TRUE(bench.socket(0)->closed);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(bench.socket(i)->closed) << "stream " << i + 1;
    // The extra frame is kept and stream 1's share is given back. With the same made-up bounds
    // that is 24 + 1 - 7 = 18 frames.
    EXPECT_EQ(bench.held(), TunnelEnd::maxUnwrittenTotal + 32768 - (perStream - 1) * 32768);
    ASSERT_TRUE(eventually([&] { return bench.toPhone().size() == 1; }));
    EXPECT_EQ(bench.toPhone()[0].stream, 1u);
}

TEST(TunnelService, BytesAStreamStillFlushesCountUntilWrittenAndEndWithTheSession) {
    ServiceBench bench;
    bench.writesAtOnce = false;
    auto info = bench.open();
    bench.handle(info, 1, 0, Op::open);
    bench.handle(info, 1, 1, Op::data, Bytes(1000, 0x61));
    bench.handle(info, 1, 2, Op::close);
    EXPECT_TRUE(bench.socket(0)->flushed);
    // Closing the stream does not release its bytes: they are still in memory until the server has
    // taken them.
    EXPECT_EQ(bench.held(), 1000);
    bench.socket(0)->callbacks.onWritten(600);
    // onWritten gives the test nothing to wait on, so the new count is polled for: 1000 - 600 =
    // 400.
    EXPECT_TRUE(eventually([&] { return bench.held() == 400; }));
    bench.socket(0)->callbacks.onWritten(400);
    EXPECT_TRUE(eventually([&] { return bench.held() == 0; }));

    bench.handle(info, 2, 0, Op::open);
    bench.handle(info, 2, 1, Op::data, Bytes(500, 0x62));
    bench.handle(info, 2, 2, Op::close);
    EXPECT_EQ(bench.held(), 500);
    bench.run(bench.service->close(info.id));
    // Stream 2 was still flushing, and the end of the session cuts that short. Its 500 bytes leave
    // the count without ever being reported as written.
    EXPECT_TRUE(bench.socket(1)->closed);
    EXPECT_EQ(bench.held(), 0);
}

namespace {

struct SequenceCase {
    const char* what;
    TunnelFrame frame;
    bool inSequence;
};

// Frames from `phone`, in this order, and whether each counts as in sequence.
std::vector<SequenceCase> sequenceCases(const TunnelService::SessionInfo& info,
                                        const TunnelService::SessionInfo& other) {
    // The order matters, as each answer depends on the frames before it. Number 5 arrives when 2
    // is due and ends stream 1, so its open cannot be replayed. The session's close takes effect
    // but is itself answered false, and it makes the last frame fail although 1 was the next
    // number of stream 2.
    return {
        {"a stream's open", {info.id, 1, 0, Op::open, {}}, true},
        {"its data", {info.id, 1, 1, Op::data, {'a'}}, true},
        {"the same data again", {info.id, 1, 1, Op::data, {'a'}}, false},
        {"data ahead of its turn", {info.id, 1, 5, Op::data, {'a'}}, false},
        {"the stream's open again, after its end", {info.id, 1, 0, Op::open, {}}, false},
        {"another phone's session", {other.id, 1, 0, Op::open, {}}, false},
        {"an unknown session", {Uuid::random(), 1, 0, Op::open, {}}, false},
        {"another stream's open", {info.id, 2, 0, Op::open, {}}, true},
        {"the session's close on stream 0", {info.id, 0, 0, Op::close, {}}, false},
        {"that stream's data, after the session ended", {info.id, 2, 1, Op::data, {'b'}}, false},
    };
}

}  // namespace

TEST(TunnelService, OnlyTheNextFrameOfAStreamInALiveSessionOfItsPhoneCountsAsInSequence) {
    ServiceBench bench;
    auto info = bench.open(60);
    auto other = bench.open(60, "phone-two");
    for (const auto& c : sequenceCases(info, other)) {
        // Each frame is sent as phone, even the one for the other phone's session, which is what
        // makes that case fail.
        EXPECT_EQ(bench.run(bench.service->handle(c.frame, phone)), c.inSequence) << c.what;
    }
    auto late = bench.open(60);
    bench.clock.advance(61);  // past its expiry, before its timer fired
    EXPECT_FALSE(bench.handle(late, 1, 0, Op::open));
}

TEST(TunnelService, FramesHandedOverTogetherGetTheAnswersTheyGetOneByOne) {
    ServiceBench bench;
    auto info = bench.open(60);
    auto other = bench.open(60, "phone-two");
    const auto cases = sequenceCases(info, other);
    std::vector<TunnelFrame> run;
    std::vector<bool> expected;
    for (const auto& c : cases) {
        run.push_back(c.frame);
        expected.push_back(c.inSequence);
    }
    // The run is moved away, so the checks below go by cases and expected.
    const auto answers = bench.run(bench.service->handle(std::move(run), phone));
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], expected[i]) << cases[i].what;
    // The stream opened in the run reached its server and was closed with the session.
    ASSERT_EQ(bench.socketCount(), 2u);
    EXPECT_TRUE(eventually([&] { return bench.socket(1)->closed.load(); }));
    // The data for stream 2 came behind the session's close in the same run, so the close already
    // applies to the frames after it.
    EXPECT_EQ(bench.socket(1)->received, 0u);
}

TEST(TunnelService, AGibibyteFromThePhonePassesAndTheNextByteEndsTheSession) {
    ServiceBench bench;
    auto info = bench.open();
    bench.handle(info, 1, 0, Op::open);
    // The bench's sockets report each write at once here. Otherwise the stream would end at its
    // bound for unwritten bytes long before the session's limit.
    bench.loop.run([&]() -> asio::awaitable<void> {
        Bytes payload(TunnelFrame::maxPayload, 0x30);
        // For a limit of one gibibyte and payloads of 32,768 bytes this is 32,768 frames, numbered
        // from 1 because the open used 0.
        const std::uint64_t frames = TunnelService::maxBytesPerSession / TunnelFrame::maxPayload;
        for (std::uint64_t seq = 1; seq <= frames; ++seq) {
            auto handling = bench.service->handle(TunnelFrame{info.id, 1, seq, Op::data, payload}, phone);
            co_await std::move(handling);
        }
    }, std::chrono::seconds(300));
    EXPECT_EQ(bench.run(bench.service->active()).size(), 1u);
    EXPECT_EQ(bench.socket(0)->received, static_cast<std::size_t>(TunnelService::maxBytesPerSession));
    auto last = TunnelService::maxBytesPerSession / TunnelFrame::maxPayload + 1;
    // Taken while the session is still live, since the next frame ends it.
    auto before = bench.stats(info);
    bench.handle(info, 1, last, Op::data, {'!'});
    EXPECT_TRUE(bench.run(bench.service->active()).empty());
    // The byte over the limit ends the session and is not passed on to the server.
    EXPECT_EQ(bench.socket(0)->received, static_cast<std::size_t>(TunnelService::maxBytesPerSession));
    EXPECT_EQ(before.bytesToServer, TunnelService::maxBytesPerSession);
}
