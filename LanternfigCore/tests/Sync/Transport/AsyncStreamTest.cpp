/*
 * Pushes values into an AsyncStream from threads and coroutines and checks what its consumer
 * receives, then checks that cancelling a CancellableTask ends its waits. The two ends come from
 * one call of make: values enter through a continuation and leave through next or tryNextIf. Items
 * carry their producer and a sequence number, so the received list alone shows loss, repetition
 * and reordering. A drain runs until the stream ends, so the continuation has to be finished, or
 * each copy of it dropped, before its result can arrive.
 */
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "Sync/Transport/Actor.h"
#include "Sync/Transport/AsyncStream.h"
#include "Sync/Transport/CancellableTask.h"
#include "testing/SyncTestLoop.h"

using namespace lanternfig;
using lanternfig::testing::eventually;
using lanternfig::testing::SyncTestLoop;

namespace {

using Item = std::pair<int, int>;  // producer, sequence number

struct Drained {
    std::vector<Item> items;
    bool alwaysOnLoop = true;
    // Sampled just after an item is taken, so it can miss a higher count between two takes; it can
    // prove a bound broken but doesn't measure the true peak.
    std::size_t mostBuffered = 0;
};

// Produces `perThread` items from each of `threads` threads through `send`.
template <typename Send>
void produce(int threads, int perThread, Send send) {
    // Returns only once the producers have joined, so a caller may finish the stream straight
    // afterwards without cutting off a value.
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        // Captures by copy because `t` changes while earlier threads are still running; the copied
        // `send` still refers to the test's own stream, which the join below keeps in scope.
        producers.emplace_back([=] {
            for (int i = 0; i < perThread; ++i) send(Item{t, i});
        });
    }
    for (auto& producer : producers) producer.join();
}

// Checks the order within one producer and leaves the interleaving free. A producer's entry in
// `next` starts at 0, so (0,0), (1,0), (0,1) passes, while (0,0), (0,2) fails at the second item
// because 1 was due. With the size check, a lost or repeated item fails too. An ASSERT here leaves
// only this helper, and the calling test goes on.
void expectEachProducersOrder(const std::vector<Item>& items, int threads, int perThread) {
    ASSERT_EQ(items.size(), static_cast<std::size_t>(threads * perThread));
    std::map<int, int> next;
    for (auto [producer, sequence] : items) {
        ASSERT_EQ(sequence, next[producer]) << "producer " << producer;
        ++next[producer];
    }
}

// Holds the stream and the loop by reference across its suspensions, so both must outlive the
// coroutine.
asio::awaitable<Drained> drain(AsyncStream<Item>& stream, SyncTestLoop& loop, bool slowStart = false) {
    Drained drained;
    // The delay lets producers fill a bounded stream before the first take, so that they really
    // have to wait for room.
    if (slowStart) {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
        co_await timer.async_wait(asio::use_awaitable);
    }
    // An empty optional ends the loop: next gives it when the stream is finished and its queued
    // items have been taken.
    while (auto item = co_await stream.next()) {
        drained.alwaysOnLoop = drained.alwaysOnLoop && loop.runsOnLoop();
        drained.mostBuffered = std::max(drained.mostBuffered, stream.bufferedCount());
        drained.items.push_back(*item);
    }
    co_return drained;
}

}  // namespace

TEST(AsyncStreamConcurrency, ManyProducingThreadsEachKeepTheirOrderAndTheConsumerRunsOnItsExecutor) {
    SyncTestLoop loop;
    auto made = AsyncStream<Item>::make();
    auto& stream = made.first;
    auto& continuation = made.second;
    auto drained = asio::co_spawn(loop.strand(), drain(stream, loop), asio::use_future);
    // With no capacity given, none of the 16,000 yields may be refused, however far the consumer
    // lags behind.
    produce(8, 2000, [&](Item item) { EXPECT_EQ(continuation.yield(item), AsyncStream<Item>::YieldResult::enqueued); });
    // Without this the drain would keep waiting for another item and the get below would block.
    continuation.finish();
    auto result = drained.get();
    expectEachProducersOrder(result.items, 8, 2000);
    EXPECT_TRUE(result.alwaysOnLoop);
}

TEST(AsyncStreamConcurrency, BoundedStreamHoldsBlockedProducersAtItsCapacity) {
    SyncTestLoop loop;
    auto made = AsyncStream<Item>::make(4);
    auto& stream = made.first;
    auto& continuation = made.second;
    auto drained = asio::co_spawn(loop.strand(), drain(stream, loop, /*slowStart=*/true), asio::use_future);
    produce(8, 500, [&](Item item) { EXPECT_TRUE(continuation.sendBlocking(item)); });
    // Yield doesn't wait for room, and how much the consumer has taken by now is a matter of
    // timing; only `terminated` would be wrong, as the stream is still open.
    EXPECT_NE(continuation.yield(Item{99, 0}), AsyncStream<Item>::YieldResult::terminated);
    continuation.finish();
    auto result = drained.get();
    // The one extra item offered with yield found room or was refused as full.
    std::erase_if(result.items, [](const Item& item) { return item.first == 99; });
    expectEachProducersOrder(result.items, 8, 500);
    EXPECT_LE(result.mostBuffered, 4u);
}

TEST(AsyncStreamConcurrency, AsynchronousSendersWaitForRoomInOrder) {
    SyncTestLoop loop;
    auto made = AsyncStream<Item>::make(1);
    auto& stream = made.first;
    auto& continuation = made.second;
    for (int t = 0; t < 4; ++t) {
        // The lambda is handed over uncalled, so co_spawn keeps it alive along with the captures
        // its coroutine reads. Calling it here would leave the coroutine with captures of a
        // destroyed temporary.
        asio::co_spawn(
            loop.strand(),
            [c = continuation, t]() -> asio::awaitable<void> {
                for (int i = 0; i < 300; ++i) {
                    Item item{t, i};
                    co_await c.send(std::move(item));
                }
            },
            asio::detached);
    }
    std::vector<Item> items;
    loop.run([&, s = &stream]() -> asio::awaitable<void> {
        // Counts to 4 x 300 items instead of waiting for the end, since the test's own
        // continuation keeps the stream open.
        while (items.size() < 1200) {
            auto item = co_await s->next();
            EXPECT_LE(s->bufferedCount(), 1u);
            items.push_back(*item);
        }
    });
    expectEachProducersOrder(items, 4, 300);
}

TEST(AsyncStreamConcurrency, EndsAndRefusals) {
    SyncTestLoop loop;
    using Result = AsyncStream<Item>::YieldResult;
    {
        // Finishing delivers what was queued, then nothing; later values are refused.
        auto made = AsyncStream<Item>::make();
    auto& stream = made.first;
    auto& continuation = made.second;
        continuation.yield({1, 1});
        continuation.yield({1, 2});
        continuation.finish();
        EXPECT_EQ(continuation.yield({1, 3}), Result::terminated);
        auto drained = loop.run([&, s = &stream] { return drain(*s, loop); });
        EXPECT_EQ(drained.items, (std::vector<Item>{{1, 1}, {1, 2}}));
    }
    {
        // The last continuation going away finishes the stream too.
        auto made = AsyncStream<Item>::make();
    auto& stream = made.first;
    auto& continuation = made.second;
        // Moving a continuation into a block destroys it at the closing brace. After the first
        // block `copy` still holds the stream open, so {2, 1} is accepted; after the second no
        // continuation is left, and the drain can end.
        auto copy = continuation;
        { auto gone = std::move(continuation); }
        copy.yield({2, 1});
        { auto gone = std::move(copy); }
        auto drained = loop.run([&, s = &stream] { return drain(*s, loop); });
        EXPECT_EQ(drained.items, (std::vector<Item>{{2, 1}}));
    }
    {
        // Without a consumer, values are discarded and a blocked producer is let go.
        auto made = AsyncStream<Item>::make(1);
        auto continuation = made.second;
        continuation.yield({3, 1});
        // Starts as true so that the false expected below can only come from sendBlocking.
        std::atomic<bool> sent{true};
        // {3, 1} fills the single place. The send must fail whether it is already waiting when the
        // consumer goes or only starts afterwards, so the test needs no delay between the two.
        std::thread blocked([&] { sent = continuation.sendBlocking({3, 2}); });
        { auto consumer = std::move(made.first); }
        blocked.join();
        EXPECT_FALSE(sent);
        EXPECT_EQ(continuation.yield({3, 3}), Result::terminated);
    }
}

TEST(AsyncStreamConcurrency, TakingWithoutWaitingTakesOnlyAnAcceptedFirstValueAndLetsAWaitingProducerIn) {
    SyncTestLoop loop;
    auto made = AsyncStream<Item>::make(2);
    auto& stream = made.first;
    auto continuation = made.second;
    const auto fromOne = [](const Item& item) { return item.first == 1; };
    EXPECT_FALSE(stream.tryNextIf(fromOne)) << "nothing queued";
    continuation.yield({1, 1});
    continuation.yield({2, 1});
    std::atomic<bool> admitted{false};
    std::thread blocked([&] { admitted = continuation.sendBlocking({1, 2}); });
    ASSERT_TRUE(eventually([&] { return stream.bufferedCount() == 2; }));
    // The queue goes from (1,1), (2,1) to (2,1), and the blocked producer's (1,2) joins behind.
    // The next tryNextIf finds (2,1) in front and takes nothing, although (1,2) further back would
    // match.
    EXPECT_EQ(stream.tryNextIf(fromOne), (std::optional<Item>{{1, 1}}));
    blocked.join();  // the room taken made is the blocked producer's
    EXPECT_TRUE(admitted);
    EXPECT_FALSE(stream.tryNextIf(fromOne)) << "a refused first value stays first";
    continuation.finish();
    auto drained = loop.run([&, s = &stream] { return drain(*s, loop); });
    EXPECT_EQ(drained.items, (std::vector<Item>{{2, 1}, {1, 2}}));
}

TEST(AsyncStreamConcurrency, CancellingATaskEndsItsWaits) {
    SyncTestLoop loop;
    auto made = AsyncStream<Item>::make();
    auto& stream = made.first;
    auto& continuation = made.second;
    std::atomic<int> received{0};
    auto reader = CancellableTask::spawn(loop.strand(), [&, s = &stream]() -> asio::awaitable<void> {
        while (co_await s->next()) ++received;
    });
    // A timer of one hour: wait can return in reasonable time only if the cancellation ends the
    // sleep.
    auto sleeper = CancellableTask::spawn(loop.strand(), []() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await timer.async_wait(asio::use_awaitable);
    });
    continuation.yield({1, 1});
    // The first item must be taken before the cancel; otherwise it could stay queued and reach the
    // new consumer below in place of {1, 2}.
    ASSERT_TRUE(eventually([&] { return received == 1; }));
    reader.cancel();
    sleeper.cancel();
    reader.wait();
    sleeper.wait();
    // Ending by cancellation isn't reported as an error.
    EXPECT_FALSE(reader.error());
    EXPECT_FALSE(sleeper.error());
    // The stream is still usable by a new consumer.
    continuation.yield({1, 2});
    auto next = loop.run([s = &stream]() -> asio::awaitable<std::optional<Item>> { co_return co_await s->next(); });
    EXPECT_EQ(next, Item(1, 2));
}

// A task's wait on another strand (an actor's operation) ends when the task is
// cancelled, and the cancellation is delivered there on that strand: the
// operation reads its cancellation state at every wait, so a cancellation
// written from the task's strand would race with it (ThreadSanitizer sees it).
TEST(AsyncStreamConcurrency, CancellingATaskEndsItsWaitOnAnActorsStrand) {
    SyncTestLoop loop(4);
    Actor actor(loop.executor());
    for (int round = 0; round < 50; ++round) {
        // These locals are new in each round and used by reference from the actor's strand, so the
        // operation must have ended before wait returns.
        std::atomic<int> ticks{0};
        std::atomic<bool> innerEnded{false};
        auto ticking = [&]() -> asio::awaitable<void> {
            try {
                for (;;) {
                    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::microseconds(200));
                    co_await timer.async_wait(asio::use_awaitable);
                    ++ticks;
                }
            } catch (...) {
                innerEnded = true;
                // Rethrown so that the cancellation goes on to the awaiting task instead of
                // looking like a normal end of the operation.
                throw;
            }
        };
        auto task = CancellableTask::spawn(loop.strand(), [&]() -> asio::awaitable<void> {
            auto operation = actor.run(ticking);
            co_await std::move(operation);
        });
        // Varies the moment of the cancel: round 0 waits for 1 tick, round 4 for 5, and round 5
        // for 1 again.
        ASSERT_TRUE(eventually([&] { return ticks > round % 5; }));
        task.cancel();
        task.wait();
        EXPECT_TRUE(innerEnded) << "round " << round;
        EXPECT_FALSE(task.error()) << "round " << round;
    }
}
