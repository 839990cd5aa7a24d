#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <memory>
#include <mutex>
#include <vector>

#include "Sync/Tunnel/TunnelForwarder.h"
#include "testing/SyncTestLoop.h"
#include "testing/TunnelRig.h"

using namespace lanternfig;
using lanternfig::testing::eventually;
using lanternfig::testing::SyncTestLoop;
using Op = TunnelFrame::Op;
using asio::ip::tcp;

namespace {

struct ForwarderBench {
    SyncTestLoop loop{3};
    lanternfig::testing::TunnelRigClock clock;
    std::mutex mutex;
    std::vector<TunnelFrame> sent;
    std::vector<Uuid> ended;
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

    ~ForwarderBench() {
        run(forwarder->shutdown());
        forwarder->waitUntilSent();
    }
    template <typename T>
    T run(asio::awaitable<T> operation) {
        return loop.run([&]() -> asio::awaitable<T> { co_return co_await std::move(operation); });
    }
    std::vector<TunnelFrame> frames(Op op) {
        std::lock_guard lock(mutex);
        std::vector<TunnelFrame> found;
        for (const auto& frame : sent) {
            if (frame.op == op) found.push_back(frame);
        }
        return found;
    }
    std::unique_ptr<tcp::socket> connect(std::uint16_t port) {
        auto socket = std::make_unique<tcp::socket>(io);
        socket->connect({asio::ip::address_v4::loopback(), port});
        return socket;
    }
};

}  // namespace

TEST(TunnelForwarder, ThePreferredPortIsTakenWhenFreeAndAnyFreePortOtherwise) {
    ForwarderBench bench;
    tcp::acceptor taken(bench.io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto busy = taken.local_endpoint().port();
    auto first = bench.run(bench.forwarder->start(Uuid::random(), busy, bench.clock.now() + 60));
    EXPECT_NE(first, busy);
    taken.close();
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
    std::uint64_t seq = 0;
    for (std::size_t at = 0; at < answer.size(); at += TunnelFrame::maxPayload) {
        auto piece = answer.substr(at, TunnelFrame::maxPayload);
        bench.run(bench.forwarder->handle(TunnelFrame{session, 1, seq++, Op::data, Bytes(piece.begin(), piece.end())}));
    }
    bench.run(bench.forwarder->handle(TunnelFrame{session, 1, seq++, Op::close, {}}));
    std::string got(answer.size(), '\0');
    asio::read(*client, asio::buffer(got));
    EXPECT_EQ(got, answer);
    char byte;
    asio::error_code error;
    client->read_some(asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, asio::error::eof);
    EXPECT_TRUE(bench.frames(Op::close).empty());
    EXPECT_EQ(bench.run(bench.forwarder->stats(session))->bytesFromServer, static_cast<std::int64_t>(answer.size()));

    bench.run(bench.forwarder->handle(TunnelFrame{session, 0, 0, Op::close, {}}));
    bench.run(bench.forwarder->stop(session));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(bench.mutex);
        return bench.ended.size() == 1;
    }));
    EXPECT_FALSE(bench.run(bench.forwarder->isActive(session)));
    EXPECT_EQ(bench.frames(Op::close).size(), 1u);  // the session's own, on stream 0
}
