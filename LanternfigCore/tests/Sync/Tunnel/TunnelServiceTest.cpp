#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <atomic>
#include <memory>
#include <mutex>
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
        if (writesAtOnce) callbacks.onWritten(bytes.size());
    }
    void close() override { closed = true; }
    void closeAfterFlushing() override { flushed = true; }

    Callbacks callbacks;
    bool writesAtOnce;
    std::mutex mutex;
    std::size_t received = 0;
    std::atomic<bool> closed{false};
    std::atomic<bool> flushed{false};
};

struct ServiceBench {
    SyncTestLoop loop{3};
    lanternfig::testing::TunnelRigClock clock;
    bool writesAtOnce = true;
    std::mutex mutex;
    std::vector<TunnelFrame> sent;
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
            auto socket = std::make_shared<FakeServerSocket>(std::move(callbacks), writesAtOnce);
            std::lock_guard lock(mutex);
            sockets.push_back(socket);
            return socket;
        });

    ~ServiceBench() {
        run(service->shutdown());
        service->waitUntilSent();
    }

    template <typename T>
    T run(asio::awaitable<T> operation) {
        return loop.run([&]() -> asio::awaitable<T> { co_return co_await std::move(operation); });
    }
    TunnelService::SessionInfo open(double lifetime = 1800, std::string owner = phone) {
        TunnelService::SessionInfo info{Uuid::random(), std::move(owner), "server", 3000, clock.now() + lifetime};
        run(service->open(info));
        return info;
    }
    void handle(const TunnelService::SessionInfo& info, std::uint32_t stream, std::uint64_t seq, Op op,
                Bytes payload = {}) {
        run(service->handle(TunnelFrame{info.id, stream, seq, op, std::move(payload)}, info.phoneID));
    }
    // Frames sent to the phone so far, leaving out acks.
    std::vector<TunnelFrame> toPhone() {
        std::lock_guard lock(mutex);
        std::vector<TunnelFrame> frames;
        for (const auto& frame : sent) {
            if (frame.op != Op::ack) frames.push_back(frame);
        }
        return frames;
    }
    std::size_t socketCount() {
        std::lock_guard lock(mutex);
        return sockets.size();
    }
    std::shared_ptr<FakeServerSocket> socket(std::size_t i) {
        std::lock_guard lock(mutex);
        return sockets.at(i);
    }
    TunnelStats stats(const TunnelService::SessionInfo& info) { return *run(service->stats(info.id)); }
};

}  // namespace

TEST(TunnelService, SessionsAreListedByExpiryAndClosedBySelection) {
    ServiceBench bench;
    auto late = bench.open(1800);
    auto early = bench.open(0.001 + 600);
    auto middle = bench.open(900, "phone-two");
    auto active = bench.run(bench.service->active());
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0], early);
    EXPECT_EQ(active[1], middle);
    EXPECT_EQ(active[2], late);
    EXPECT_EQ(bench.run(bench.service->activeCount(phone)), 2u);

    bench.run(bench.service->close([&](const TunnelService::SessionInfo& info) { return info.id == middle.id; }));
    EXPECT_EQ(bench.run(bench.service->active()), std::vector<TunnelService::SessionInfo>{middle});
    bench.run(bench.service->closeAll("phone-two"));
    EXPECT_TRUE(bench.run(bench.service->active()).empty());
    // Each ended once, the phone told once per session, on stream 0.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(bench.mutex);
        return bench.closed.size() == 3;
    }));
    auto frames = bench.toPhone();
    EXPECT_EQ(frames.size(), 3u);
    for (const auto& frame : frames) EXPECT_EQ((std::pair{frame.stream, frame.op}), (std::pair{0u, Op::close}));
}

TEST(TunnelService, ASessionWhoseExpiryHasPassedEndsAtOnceAndLateFramesAreDropped) {
    ServiceBench bench;
    auto gone = bench.open(-5);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(bench.mutex);
        return bench.closed == std::vector<TunnelService::SessionInfo>{gone};
    }));
    auto live = bench.open(60);
    bench.clock.advance(61);  // past its expiry, before its timer fired
    bench.handle(live, 1, 0, Op::open);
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
    EXPECT_TRUE(bench.socket(2)->closed);
    ASSERT_TRUE(eventually([&] { return bench.toPhone().size() == 1; }));
    EXPECT_EQ((std::pair{bench.toPhone()[0].stream, bench.toPhone()[0].op}), (std::pair{3u, Op::close}));

    // Room again, for a new number only: the old ones, replayed, open nothing.
    bench.handle(info, 3, 0, Op::open);
    bench.handle(info, 65, 0, Op::open);
    EXPECT_EQ(bench.socketCount(), 64u);
    bench.handle(info, 66, 0, Op::open);
    EXPECT_EQ(bench.socketCount(), 65u);
    EXPECT_EQ(bench.stats(info).openConnections, 64);
    EXPECT_EQ(bench.stats(info).connections, 65);
}

TEST(TunnelService, ThePhonesCloseFlushesAndAGapEndsTheStreamAndIsCounted) {
    ServiceBench bench;
    auto info = bench.open();
    bench.handle(info, 1, 0, Op::open);
    bench.handle(info, 1, 1, Op::data, {'a', 'b'});
    bench.handle(info, 1, 2, Op::close);
    EXPECT_TRUE(bench.socket(0)->flushed);
    EXPECT_FALSE(bench.socket(0)->closed);
    EXPECT_EQ(bench.socket(0)->received, 2u);

    bench.handle(info, 2, 0, Op::open);
    bench.handle(info, 2, 2, Op::data, {'x'});  // 1 is missing
    EXPECT_TRUE(bench.socket(1)->closed);
    bench.handle(info, 2, 3, Op::data, {'y'});  // the old stream again: one more gap, nothing sent
    auto stats = bench.stats(info);
    EXPECT_EQ(stats.droppedGaps, 2);
    EXPECT_EQ(stats.openConnections, 0);
    ASSERT_TRUE(eventually([&] { return bench.toPhone().size() == 1; }));
    EXPECT_EQ((std::pair{bench.toPhone()[0].stream, bench.toPhone()[0].op}), (std::pair{2u, Op::close}));
    // Stream 0 takes only a close.
    bench.handle(info, 0, 0, Op::data, {'z'});
    EXPECT_EQ(bench.run(bench.service->active()).size(), 1u);
    bench.handle(info, 0, 0, Op::close);
    EXPECT_TRUE(bench.run(bench.service->active()).empty());
}

TEST(TunnelService, ServerBytesAreCutIntoFramesAndWaitForThePhonesWindow) {
    ServiceBench bench;
    auto info = bench.open();
    bench.handle(info, 1, 0, Op::open);
    auto socket = bench.socket(0);
    // 100,000 bytes in one piece, then more than the window without any ack.
    Bytes big(100000, 0x61);
    Bytes more(TunnelEnd::streamWindow, 0x62);
    asio::co_spawn(bench.loop.executor(),
                   [&, socket]() -> asio::awaitable<void> {
                       auto first = socket->callbacks.onData(big);
                       co_await std::move(first);
                       auto second = socket->callbacks.onData(more);
                       co_await std::move(second);
                   },
                   asio::detached);
    // Whole pieces while they fit in the window: 100,000 bytes, then twelve of 32,768.
    const std::int64_t fits = 100000 + (TunnelEnd::streamWindow - 100000) / 32768 * 32768;
    ASSERT_TRUE(eventually([&] { return bench.stats(info).bytesFromServer == fits; }));
    // The count grows as a frame is queued; the frame reaches the phone after.
    std::vector<TunnelFrame> frames;
    std::int64_t carried = 0;
    ASSERT_TRUE(eventually([&] {
        frames = bench.toPhone();
        carried = 0;
        for (const auto& frame : frames) carried += static_cast<std::int64_t>(frame.payload.size());
        return carried == fits;
    })) << carried << " of " << fits << " bytes reached the phone";
    ASSERT_GE(frames.size(), 4u);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < 4; ++i) {
        sizes.push_back(frames[i].payload.size());
        EXPECT_EQ(frames[i].seq, i);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{32768, 32768, 32768, 1696}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bench.stats(info).bytesFromServer, fits) << "sent beyond the window";

    // The phone's ack opens the window again; the rest follows.
    bench.handle(info, 1, 1, Op::ack, TunnelFrame::ack(info.id, 1, 1, 200000).payload);
    ASSERT_TRUE(eventually([&] {
        return bench.stats(info).bytesFromServer == static_cast<std::int64_t>(big.size() + more.size());
    }));
}

TEST(TunnelService, APhoneThatIgnoresTheWindowLosesTheStream) {
    ServiceBench bench;
    bench.writesAtOnce = false;  // the server reads nothing
    auto info = bench.open();
    bench.handle(info, 1, 0, Op::open);
    std::uint64_t seq = 1;
    for (std::int64_t sent = 0; sent <= TunnelEnd::streamWindow; sent += 32768) {
        bench.handle(info, 1, seq++, Op::data, Bytes(32768, 0x41));
    }
    EXPECT_TRUE(bench.socket(0)->closed);
    EXPECT_LE(bench.socket(0)->received, static_cast<std::size_t>(TunnelEnd::streamWindow));
    ASSERT_TRUE(eventually([&] { return bench.toPhone().size() == 1; }));
}

TEST(TunnelService, AGibibyteFromThePhonePassesAndTheNextByteEndsTheSession) {
    ServiceBench bench;
    auto info = bench.open();
    bench.handle(info, 1, 0, Op::open);
    bench.loop.run([&]() -> asio::awaitable<void> {
        Bytes payload(TunnelFrame::maxPayload, 0x30);
        const std::uint64_t frames = TunnelService::maxBytesPerSession / TunnelFrame::maxPayload;
        for (std::uint64_t seq = 1; seq <= frames; ++seq) {
            auto handling = bench.service->handle(TunnelFrame{info.id, 1, seq, Op::data, payload}, phone);
            co_await std::move(handling);
        }
    }, std::chrono::seconds(300));
    EXPECT_EQ(bench.run(bench.service->active()).size(), 1u);
    EXPECT_EQ(bench.socket(0)->received, static_cast<std::size_t>(TunnelService::maxBytesPerSession));
    auto last = TunnelService::maxBytesPerSession / TunnelFrame::maxPayload + 1;
    auto before = bench.stats(info);
    bench.handle(info, 1, last, Op::data, {'!'});
    EXPECT_TRUE(bench.run(bench.service->active()).empty());
    EXPECT_EQ(bench.socket(0)->received, static_cast<std::size_t>(TunnelService::maxBytesPerSession));
    EXPECT_EQ(before.bytesToServer, TunnelService::maxBytesPerSession);
}
