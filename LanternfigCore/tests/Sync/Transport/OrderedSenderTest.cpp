/*
 * Checks that OrderedSender takes items from many producers into a bounded queue and hands them to
 * one send operation at a time, keeping each producer's order. Peer is that operation in most
 * tests; while it is closed the first send stalls and the queue fills behind it. Items go in by
 * trySend, which reports a full queue, by sendBlocking, which holds the calling thread, or by
 * send, which suspends a coroutine. After finish no more items are taken, and waitUntilDrained has
 * to return before the results are counted.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Transport/OrderedSender.h"
#include "testing/SyncTestLoop.h"

using namespace lanternfig;
using lanternfig::testing::eventually;
using lanternfig::testing::SyncTestLoop;

namespace {

using Item = std::pair<int, int>;  // producer, sequence number

// A send operation that records its items, checks that only one runs at a
// time, and can be held closed like a peer that stopped reading.
class Peer {
public:
    explicit Peer(bool open = true) : open_(open) {}

    // The operation captures this, so the Peer has to outlive the sends, including those that
    // still run after their sender is destroyed. The tests declare it ahead of the sender for that
    // reason.
    OrderedSender<Item>::SendOperation operation() {
        return [this](Item item) -> asio::awaitable<void> {
            // fetch_add returns the value before the addition, so a second send overlapping this
            // one would see 1 and fail the check.
            EXPECT_EQ(inFlight_.fetch_add(1), 0);
            // Suspends every time, as a network write does.
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(0));
            co_await timer.async_wait(asio::use_awaitable);
            // Checks again every 2 ms, so open() only has to set the flag and need not wake
            // anyone.
            while (!open_) {
                timer.expires_after(std::chrono::milliseconds(2));
                co_await timer.async_wait(asio::use_awaitable);
            }
            {
                // The lock covers the append alone and is released before the coroutine could
                // suspend again.
                std::lock_guard lock(mutex_);
                items_.push_back(item);
            }
            // Comes after the item is recorded, so recording counts as part of the send.
            inFlight_.fetch_sub(1);
        };
    }
    void open() { open_ = true; }
    std::vector<Item> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::size_t count() { return items().size(); }

private:
    std::atomic<bool> open_;
    std::atomic<int> inFlight_{0};
    std::mutex mutex_;
    std::vector<Item> items_;
};

}  // namespace

TEST(OrderedSenderConcurrency, EightProducingThreadsKeepTheirOrderOneSendAtATime) {
    SyncTestLoop loop(3);
    Peer peer;
    // Room for 16 against 2400 items makes the producers wait for space again and again.
    OrderedSender<Item> sender(loop.executor(), peer.operation(), 16);
    constexpr int threads = 8;
    constexpr int perThread = 300;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) ASSERT_TRUE(sender.sendBlocking({t, i}));
        });
    }
    for (auto& producer : producers) producer.join();
    // Only after the producers have been joined: a sendBlocking that came after finish would be
    // refused.
    sender.finish();
    sender.waitUntilDrained();
    auto items = peer.items();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(threads * perThread));
    std::map<int, int> next;
    // next[t] starts at 0 and must match each item of producer t in turn. How the producers
    // interleave is left open.
    for (auto [t, i] : items) ASSERT_EQ(i, next[t]++) << "producer " << t;
}

TEST(OrderedSenderConcurrency, AsynchronousSendsArriveWholeAndInOrderWhetherTheyFoundRoomOrWaited) {
    SyncTestLoop loop;
    std::mutex mutex;
    std::vector<std::string> sent;
    // Strings, so that an item moved from and then sent after all would arrive empty.
    OrderedSender<std::string> sender(
        loop.executor(),
        [&](std::string item) -> asio::awaitable<void> {
            // The pause keeps each send busy for a while, so four producers soon find the two
            // places taken and have to wait.
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::microseconds(50));
            co_await timer.async_wait(asio::use_awaitable);
            std::lock_guard lock(mutex);
            sent.push_back(std::move(item));
        },
        2);
    constexpr int producers = 4;
    constexpr int perProducer = 200;
    std::atomic<int> refused{0};
    for (int p = 0; p < producers; ++p) {
        // co_spawn keeps the lambda alive while its coroutine runs, so the captured p stays valid
        // across suspensions.
        asio::co_spawn(
            loop.strand(),
            [&, p]() -> asio::awaitable<void> {
                for (int i = 0; i < perProducer; ++i) {
                    auto sending = sender.send(std::to_string(p) + ":" + std::to_string(i));
                    // An awaitable can be awaited once only and as an rvalue, hence the move out
                    // of the variable.
                    if (!co_await std::move(sending)) refused += 1;
                }
            },
            asio::detached);
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return sent.size() == producers * perProducer;
    }));
    EXPECT_EQ(refused.load(), 0);
    std::map<int, int> next;
    std::lock_guard lock(mutex);
    for (const auto& item : sent) {
        const auto colon = item.find(':');
        // Ends the test before stoi gets text without a number and throws.
        ASSERT_NE(colon, std::string::npos) << "an item arrived empty";
        const int p = std::stoi(item.substr(0, colon));
        EXPECT_EQ(std::stoi(item.substr(colon + 1)), next[p]++) << "producer " << p;
    }
}

TEST(OrderedSenderConcurrency, APeerThatStopsReadingHoldsTheQueueAtItsBound) {
    SyncTestLoop loop;
    Peer peer(/*open=*/false);
    constexpr std::size_t capacity = 8;
    OrderedSender<Item> sender(loop.executor(), peer.operation(), capacity);
    // One item leaves the queue for the stalled send; the queue then fills.
    std::size_t accepted = 0;
    for (int i = 0; i < 1000; ++i) {
        auto result = sender.trySend({0, i});
        if (result == OrderedSender<Item>::YieldResult::full) {
            // A full queue means the bound is reached only once the stalled send holds an item. At
            // accepted == 8 the loop may not have picked up the first item yet, so the same number
            // is tried again. At 9 the queue is full for good.
            if (accepted > capacity) break;
            std::this_thread::yield();
            --i;
            continue;
        }
        ASSERT_EQ(result, OrderedSender<Item>::YieldResult::enqueued);
        ++accepted;
    }
    // Eight items wait in the queue and one is held by the stalled send.
    EXPECT_EQ(accepted, capacity + 1);

    // A producer that must not drop waits instead, and goes on once the peer reads.
    std::atomic<bool> delivered{false};
    std::thread waiting([&] { delivered = sender.sendBlocking({1, 0}); });
    // The flag has to stay false for the whole 100 ms, which shows the producer waiting and not
    // being turned away.
    EXPECT_FALSE(eventually([&] { return delivered.load(); }, std::chrono::milliseconds(100)));
    peer.open();
    waiting.join();
    EXPECT_TRUE(delivered);
    sender.finish();
    sender.waitUntilDrained();
    // The nine items accepted at first, and the one that waited.
    EXPECT_EQ(peer.count(), capacity + 2);
}

TEST(OrderedSenderConcurrency, FinishSendsWhatIsQueuedThenRefuses) {
    SyncTestLoop loop;
    Peer peer(/*open=*/false);
    OrderedSender<Item> sender(loop.executor(), peer.operation(), 64);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(sender.trySend({0, i}), OrderedSender<Item>::YieldResult::enqueued);
    sender.finish();
    EXPECT_EQ(sender.trySend({0, 20}), OrderedSender<Item>::YieldResult::terminated);
    // The peer is still closed here, so this refusal comes back without waiting for the queue to
    // move.
    EXPECT_FALSE(loop.run([&]() { return sender.send({0, 21}); }));
    peer.open();
    sender.waitUntilDrained();
    // The 20 items queued before finish were sent, and neither refused one was.
    EXPECT_EQ(peer.count(), 20u);
}

TEST(OrderedSenderConcurrency, DestroyingTheSenderStillSendsWhatWasQueued) {
    SyncTestLoop loop;
    Peer peer(/*open=*/false);
    {
        OrderedSender<Item> sender(loop.executor(), peer.operation(), 64);
        for (int i = 0; i < 5; ++i) sender.trySend({0, i});
    }
    // The peer opens only now, so the destructor above cannot have waited for the five sends.
    peer.open();
    // No sender is left to call waitUntilDrained on, so the count is polled.
    EXPECT_TRUE(eventually([&] { return peer.count() == 5; }));
}
