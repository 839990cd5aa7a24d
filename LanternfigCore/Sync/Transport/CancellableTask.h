#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace lanternfig {

// One coroutine running on a strand, which any thread can cancel and wait
// for. Cancelling ends the wait the coroutine is in (a timer, a socket
// operation, a stream's `next`) and every later one, so a loop written as
// "wait, act, repeat" ends at its next wait without checking a flag.
// Destroying the handle neither cancels nor waits; the coroutine keeps what
// it captured alive until it ends.
class CancellableTask {
public:
    using Strand = asio::strand<asio::any_io_executor>;

    // `operation` is a callable returning asio::awaitable<void>.
    template <typename Operation>
    static CancellableTask spawn(Strand strand, Operation operation) {
        auto state = std::make_shared<State>(strand);
        asio::co_spawn(strand, std::move(operation),
                       asio::bind_cancellation_slot(state->signal.slot(),
                                                    [state](std::exception_ptr error) { state->end(error); }));
        return CancellableTask(std::move(state));
    }

    // From any thread; does nothing once the task has ended.
    void cancel() const {
        asio::post(state_->strand, [state = state_] {
            if (!state->isDone()) state->signal.emit(asio::cancellation_type::terminal);
        });
    }

    bool done() const { return state_->isDone(); }

    // Blocks until the task has ended. Never call it on the strand's executor.
    void wait() const {
        std::unique_lock lock(state_->mutex);
        state_->ended.wait(lock, [&] { return state_->finished; });
    }

    // The exception that ended the task, if any; a wait aborted by `cancel`
    // is a clean end and leaves nothing here.
    std::exception_ptr error() const {
        std::lock_guard lock(state_->mutex);
        return state_->failure;
    }

private:
    struct State {
        explicit State(Strand s) : strand(std::move(s)) {}
        Strand strand;
        asio::cancellation_signal signal;  // touched on the strand only
        mutable std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        std::exception_ptr failure;

        bool isDone() const {
            std::lock_guard lock(mutex);
            return finished;
        }
        void end(std::exception_ptr error);
    };

    explicit CancellableTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace lanternfig
