#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstddef>
#include <functional>
#include <utility>

#include "Sync/Transport/AsyncStream.h"
#include "Sync/Transport/CancellableTask.h"

namespace lanternfig {

// Hands items from code that must not block to an asynchronous send
// operation, which sends them strictly one after another in the order handed
// over. One sender is one order and one wait: items for peers that must not
// hold each other back belong in senders of their own. The queue is bounded: when the peer cannot keep up, `send` waits for
// room (and `trySend` refuses), so a fast producer cannot grow memory without
// bound. Given a room operation, the drain awaits it before each send, so
// items wait here (where the bound holds) rather than in a connection's write
// queue: `[transport](const Item& item) { return transport->awaitRoom(peer of item); }`.
// Destroying the sender ends the queue without cancelling: what was queued is
// still sent.
template <typename T>
class OrderedSender {
public:
    // Cannot fail; an exception it throws anyway is swallowed and the next item follows.
    using SendOperation = std::function<asio::awaitable<void>(T item)>;
    // Completes when the way the item takes has room for it; may not fail.
    using RoomOperation = std::function<asio::awaitable<void>(const T& item)>;
    using YieldResult = typename AsyncStream<T>::YieldResult;

    static constexpr std::size_t defaultCapacity = 256;

    OrderedSender(asio::any_io_executor executor, SendOperation operation, std::size_t capacity = defaultCapacity)
        : OrderedSender(AsyncStream<T>::make(capacity), std::move(executor), std::move(operation), nullptr) {}
    OrderedSender(asio::any_io_executor executor, SendOperation operation, RoomOperation room,
                  std::size_t capacity = defaultCapacity)
        : OrderedSender(AsyncStream<T>::make(capacity), std::move(executor), std::move(operation), std::move(room)) {}

    // Queues the item, waiting for room. False when the sender has finished.
    // With room, it is queued at once, without a trip through the executor.
    asio::awaitable<bool> send(T item) const {
        switch (continuation_.tryYield(item)) {
            case YieldResult::enqueued: co_return true;
            case YieldResult::terminated: co_return false;
            case YieldResult::full: break;
        }
        co_return co_await continuation_.send(std::move(item));
    }
    // The same from a plain thread, blocking it; never from the drain's executor.
    bool sendBlocking(T item) const { return continuation_.sendBlocking(std::move(item)); }
    // Never waits: `full` when there is no room, `terminated` after finish.
    YieldResult trySend(T item) const { return continuation_.yield(std::move(item)); }

    // Ends the queue; what was queued is still sent, later items are refused.
    void finish() const { continuation_.finish(); }
    // Blocks until every queued item has been sent after `finish`. Never call
    // it on the drain's executor.
    void waitUntilDrained() const { task_.wait(); }
    // Whether every item was sent after `finish`: the drain has ended.
    bool drained() const { return task_.done(); }

private:
    OrderedSender(std::pair<AsyncStream<T>, typename AsyncStream<T>::Continuation> made,
                  asio::any_io_executor executor, SendOperation operation, RoomOperation room)
        : continuation_(std::move(made.second)),
          task_(CancellableTask::spawn(asio::make_strand(std::move(executor)),
                                       [stream = std::move(made.first), operation = std::move(operation),
                                        room = std::move(room)]() mutable -> asio::awaitable<void> {
                                           return drain(std::move(stream), std::move(operation), std::move(room));
                                       })) {}

    // Holds the stream and the operations, not the sender.
    static asio::awaitable<void> drain(AsyncStream<T> stream, SendOperation operation, RoomOperation room) {
        const auto any = [](const T&) { return true; };
        for (;;) {
            // What queued up while the last item went out is taken without a
            // wait: the items reach the send operation back to back, and a
            // connection's writer finds several to write at once.
            auto item = stream.tryNextIf(any);
            if (!item) item = co_await stream.next();
            if (!item) break;
            try {
                if (room) co_await room(*item);
                co_await operation(std::move(*item));
            } catch (...) {
            }
        }
    }

    typename AsyncStream<T>::Continuation continuation_;
    CancellableTask task_;
};

}  // namespace lanternfig
