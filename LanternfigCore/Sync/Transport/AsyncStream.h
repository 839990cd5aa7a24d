#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/system_executor.hpp>
#include <asio/use_awaitable.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lanternfig {

// A stream of values that producers on any thread feed and one consumer
// coroutine drains in order. The consumer is always resumed through its own
// executor, never inside a producer's call, so a producer holding a lock can
// never run consumer code under it.
//
// Unbounded by default. With a capacity, `send` waits (asynchronously) and
// `sendBlocking` blocks until there is room, and `yield` refuses values that
// do not fit, so a producer faster than the consumer cannot grow memory
// without bound.
//
// The stream finishes when `finish` is called or the last continuation is
// destroyed: the consumer then receives what was queued, then nothing. When
// the consumer's stream is destroyed, producers' values are discarded and
// waiting producers are released. A cancelled `next` ends like a finished
// stream, so a drain loop needs no special case to stop.
template <typename T>
class AsyncStream {
    struct State;

public:
    enum class YieldResult { enqueued, full, terminated };

    class Continuation;

    // An unbounded stream (`capacity` 0) or one holding at most `capacity` values.
    static std::pair<AsyncStream, Continuation> make(std::size_t capacity = 0) {
        auto state = std::make_shared<State>();
        state->capacity = capacity;
        state->self = state;
        return {AsyncStream(state), Continuation(state)};
    }

    // The stream held in `slot`, handed out once; later callers get a stream
    // that has already ended. For objects whose events have one reader.
    static AsyncStream takeOnce(std::optional<AsyncStream>& slot) {
        if (slot) {
            AsyncStream taken = std::move(*slot);
            slot.reset();
            return taken;
        }
        auto [ended, continuation] = make();
        continuation.finish();
        return std::move(ended);
    }

    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { release(); }

    // The next value; nothing once the stream has finished and is drained, or
    // when the wait is cancelled. One wait at a time.
    template <typename Token = asio::use_awaitable_t<>>
    auto next(Token&& token = {}) {
        return asio::async_initiate<Token, void(std::optional<T>)>(
            [](auto handler, std::shared_ptr<State> state) { state->wait(std::move(handler)); }, token, state_);
    }

    // The next value if one is queued now and `accepts` answers true for it;
    // nothing otherwise, and the value stays first. Never waits: the
    // consumer takes what arrived together in one go, between its waits (not
    // while `next` waits). `accepts` runs under the stream's lock.
    template <typename Predicate>
    std::optional<T> tryNextIf(const Predicate& accepts) {
        return state_->take(accepts);
    }

    // Values waiting now (for tests and diagnostics).
    std::size_t bufferedCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->values.size();
    }

    class Continuation {
    public:
        Continuation(const Continuation& other) : state_(other.state_) { retain(); }
        Continuation& operator=(const Continuation& other) {
            if (this != &other) {
                drop();
                state_ = other.state_;
                retain();
            }
            return *this;
        }
        Continuation(Continuation&& other) noexcept : state_(std::move(other.state_)) {}
        Continuation& operator=(Continuation&& other) noexcept {
            if (this != &other) {
                drop();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        ~Continuation() { drop(); }

        // Queues the value without ever waiting.
        YieldResult yield(T value) const { return state_->offer(value); }
        // As `yield`, but the value is moved from only when it is queued: a
        // refused one can still go by `send`.
        YieldResult tryYield(T& value) const { return state_->offer(value); }

        // Queues the value, waiting for room in a bounded stream. Completes with
        // false when the value was discarded (finished, or no consumer).
        template <typename Token = asio::use_awaitable_t<>>
        auto send(T value, Token&& token = {}) const {
            return asio::async_initiate<Token, void(bool)>(
                [](auto handler, std::shared_ptr<State> state, T item) {
                    state->sendWaiting(std::move(item), std::move(handler));
                },
                token, state_, std::move(value));
        }

        // As `send`, blocking this thread. Never call it on the executor that
        // runs the consumer: the consumer could not run to make room.
        bool sendBlocking(T value) const { return state_->sendBlocking(std::move(value)); }

        // Ends the stream; values already queued are still delivered.
        void finish() const { state_->finish(); }

        // Runs once when the stream ends for good: finished, or its consumer
        // gone. At once when that has already happened. Runs on the thread
        // that ended it, outside the stream's lock.
        void onTermination(std::function<void()> action) const { state_->setOnTermination(std::move(action)); }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) { retain(); }
        void retain() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            ++state_->continuations;
        }
        void drop() {
            if (!state_) return;
            bool last = false;
            {
                std::lock_guard lock(state_->mutex);
                last = --state_->continuations == 0;
            }
            if (last) state_->finish();
            state_.reset();
        }
        std::shared_ptr<State> state_;
    };

private:
    // A completion handler with its executor, kept with a claim on outstanding
    // work so the executor's run loop stays alive while a wait is pending.
    template <typename Arg>
    struct Resumer {
        virtual ~Resumer() = default;
        virtual void resume(Arg value) = 0;
    };

    template <typename Arg, typename Handler>
    struct HandlerResumer final : Resumer<Arg> {
        explicit HandlerResumer(Handler h)
            : handler(std::move(h)),
              work(asio::prefer(asio::get_associated_executor(handler, asio::system_executor()),
                                asio::execution::outstanding_work.tracked)) {}
        void resume(Arg value) override {
            auto executor = work;
            asio::post(executor, [h = std::move(handler), w = std::move(work), v = std::move(value)]() mutable {
                asio::get_associated_cancellation_slot(h).clear();
                std::move(h)(std::move(v));
            });
        }
        Handler handler;
        std::decay_t<decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler, asio::system_executor>>(),
                                           asio::execution::outstanding_work.tracked))>
            work;
    };

    struct Producer {
        T value;
        std::unique_ptr<Resumer<bool>> resumer;  // an asynchronous sender, or
        bool* admitted = nullptr;                // a blocked thread's flag
        bool* released = nullptr;
    };

    // What a call hands on once it has left the lock: a value for the
    // waiting consumer and a producer admitted into the room it freed.
    struct Wakeups {
        std::unique_ptr<Resumer<std::optional<T>>> consumer;
        std::optional<T> value;
        std::unique_ptr<Resumer<bool>> admitted;
        void run() {
            if (consumer) consumer->resume(std::move(value));
            if (admitted) admitted->resume(true);
        }
    };

    struct State {
        std::mutex mutex;
        std::condition_variable producerWake;
        std::deque<T> values;
        std::deque<Producer> producers;
        std::unique_ptr<Resumer<std::optional<T>>> consumer;
        std::uint64_t consumerWait = 0;  // which wait a cancellation refers to
        std::size_t capacity = 0;
        std::size_t continuations = 0;
        bool finished = false;
        bool consumerGone = false;
        std::weak_ptr<State> self;
        std::function<void()> terminationAction;
        bool terminated = false;

        void setOnTermination(std::function<void()> action) {
            {
                std::lock_guard lock(mutex);
                if (!terminated) {
                    terminationAction = std::move(action);
                    return;
                }
            }
            if (action) action();
        }

        // With the lock held: the termination action, the first time only.
        std::function<void()> takeTermination() {
            if (terminated) return nullptr;
            terminated = true;
            return std::move(terminationAction);
        }

        bool hasRoom() const { return capacity == 0 || values.size() < capacity; }
        bool closed() const { return finished || consumerGone; }

        // With the lock held: when the consumer waits and a value is there,
        // takes both, and lets the oldest waiting producer into the room freed.
        Wakeups takeForConsumer() {
            Wakeups wakeups;
            if (!consumer || values.empty()) return wakeups;
            wakeups.consumer = std::move(consumer);
            takeFirst(wakeups);
            return wakeups;
        }

        // With the lock held and a value queued: takes the first value, and
        // lets the oldest waiting producer into the room it frees.
        void takeFirst(Wakeups& wakeups) {
            wakeups.value = std::move(values.front());
            values.pop_front();
            wakeups.admitted = admitProducer();
        }

        // With the lock held: moves the oldest waiting producer's value in;
        // a blocked thread is woken here, an asynchronous sender returned.
        std::unique_ptr<Resumer<bool>> admitProducer() {
            if (producers.empty() || !hasRoom()) return nullptr;
            Producer producer = std::move(producers.front());
            producers.pop_front();
            values.push_back(std::move(producer.value));
            if (producer.admitted) {
                *producer.admitted = true;
                producerWake.notify_all();
                return nullptr;
            }
            return std::move(producer.resumer);
        }

        template <typename Predicate>
        std::optional<T> take(const Predicate& accepts) {
            Wakeups wakeups;  // no consumer waits: this is the consumer
            {
                std::lock_guard lock(mutex);
                if (values.empty() || !accepts(std::as_const(values.front()))) return std::nullopt;
                takeFirst(wakeups);
            }
            if (wakeups.admitted) wakeups.admitted->resume(true);
            return std::move(wakeups.value);
        }

        YieldResult offer(T& value) {
            Wakeups wakeups;
            {
                std::lock_guard lock(mutex);
                if (closed()) return YieldResult::terminated;
                if (!producers.empty() || !hasRoom()) return YieldResult::full;
                values.push_back(std::move(value));
                wakeups = takeForConsumer();
            }
            wakeups.run();
            return YieldResult::enqueued;
        }

        template <typename Handler>
        void sendWaiting(T value, Handler handler) {
            auto resumer = std::make_unique<HandlerResumer<bool, Handler>>(std::move(handler));
            Wakeups wakeups;
            bool accepted = false;
            {
                std::lock_guard lock(mutex);
                if (!closed()) {
                    if (producers.empty() && hasRoom()) {
                        values.push_back(std::move(value));
                        wakeups = takeForConsumer();
                        accepted = true;
                    } else {
                        producers.push_back(Producer{std::move(value), std::move(resumer)});
                        return;
                    }
                }
            }
            resumer->resume(accepted);
            wakeups.run();
        }

        bool sendBlocking(T value) {
            Wakeups wakeups;
            bool admitted = false;
            bool released = false;
            {
                std::unique_lock lock(mutex);
                if (closed()) return false;
                if (producers.empty() && hasRoom()) {
                    values.push_back(std::move(value));
                    wakeups = takeForConsumer();
                    admitted = true;
                } else {
                    producers.push_back(Producer{std::move(value), nullptr, &admitted, &released});
                    producerWake.wait(lock, [&] { return admitted || released; });
                }
            }
            wakeups.run();
            return admitted;
        }

        template <typename Handler>
        void wait(Handler handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            Wakeups wakeups;
            wakeups.consumer = std::make_unique<HandlerResumer<std::optional<T>, Handler>>(std::move(handler));
            {
                std::lock_guard lock(mutex);
                if (!values.empty()) {
                    takeFirst(wakeups);
                } else if (!finished) {
                    std::uint64_t waitNumber = ++consumerWait;
                    if (slot.is_connected()) {
                        slot.assign([weak = self, waitNumber](asio::cancellation_type) {
                            if (auto state = weak.lock()) state->cancelWait(waitNumber);
                        });
                    }
                    consumer = std::move(wakeups.consumer);
                    return;
                }
            }
            wakeups.run();
        }

        void cancelWait(std::uint64_t waitNumber) {
            std::unique_ptr<Resumer<std::optional<T>>> cancelled;
            {
                std::lock_guard lock(mutex);
                if (consumerWait != waitNumber) return;
                cancelled = std::move(consumer);
            }
            if (cancelled) cancelled->resume(std::nullopt);
        }

        void finish() {
            std::unique_ptr<Resumer<std::optional<T>>> wake;
            std::deque<Producer> refused;
            std::function<void()> termination;
            {
                std::lock_guard lock(mutex);
                if (finished) return;
                finished = true;
                refused = releaseProducers();
                if (values.empty()) wake = std::move(consumer);
                termination = takeTermination();
            }
            for (auto& producer : refused) producer.resumer->resume(false);
            if (wake) wake->resume(std::nullopt);
            if (termination) termination();
        }

        void consumerLeft() {
            std::deque<Producer> refused;
            std::deque<T> discarded;
            std::unique_ptr<Resumer<std::optional<T>>> abandoned;  // destroyed outside the lock
            std::function<void()> termination;
            {
                std::lock_guard lock(mutex);
                consumerGone = true;
                discarded.swap(values);
                abandoned = std::move(consumer);
                refused = releaseProducers();
                termination = takeTermination();
            }
            for (auto& producer : refused) producer.resumer->resume(false);
            if (termination) termination();
        }

        // With the lock held: wakes blocked producers, refused; the
        // asynchronous ones are returned to be resumed outside the lock.
        std::deque<Producer> releaseProducers() {
            std::deque<Producer> asynchronous;
            for (auto& producer : producers) {
                if (producer.released) {
                    *producer.released = true;
                } else {
                    asynchronous.push_back(std::move(producer));
                }
            }
            producers.clear();
            producerWake.notify_all();
            return asynchronous;
        }
    };

    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void release() {
        if (state_) state_->consumerLeft();
    }

    std::shared_ptr<State> state_;
};

}  // namespace lanternfig
