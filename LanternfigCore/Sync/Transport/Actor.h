#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace lanternfig {

namespace strand_detail {
// A cancellation on its way to an operation on another strand.
struct ForwardedCancel {
    explicit ForwardedCancel(asio::strand<asio::any_io_executor> s) : strand(std::move(s)) {}
    asio::strand<asio::any_io_executor> strand;
    asio::cancellation_signal signal;  // emitted on `strand` only
};

// Lets go of the caller's slot when the operation is over, however it ended.
struct SlotRelease {
    asio::cancellation_slot slot;
    ~SlotRelease() {
        if (slot.is_connected()) slot.clear();
    }
};

// Awaits `spawned`, an operation bound to `forward`'s signal, passing the
// caller's cancellation on to it.
template <typename T>
asio::awaitable<T> awaitForwardingCancel(asio::awaitable<T> spawned, std::shared_ptr<ForwardedCancel> forward) {
    asio::cancellation_state callerState = co_await asio::this_coro::cancellation_state;
    SlotRelease release{callerState.slot()};
    if (release.slot.is_connected()) {
        release.slot.assign([forward](asio::cancellation_type type) {
            asio::dispatch(forward->strand, [forward, type] { forward->signal.emit(type); });
        });
    }
    co_return co_await std::move(spawned);
}
}  // namespace strand_detail

// Runs `operation` (a callable returning an asio::awaitable) on `strand`; the
// caller awaits it from its own executor and is resumed there. A cancellation
// of the caller reaches the operation on `strand`: the asio this is built on
// would emit it into the operation's state from the caller's thread, while
// the operation reads that state on its strand.
template <typename Operation>
auto awaitOnStrand(asio::strand<asio::any_io_executor> strand, Operation operation) {
    auto forward = std::make_shared<strand_detail::ForwardedCancel>(strand);
    auto token = asio::bind_cancellation_slot(forward->signal.slot(), asio::use_awaitable);
    // Starts only when awaited.
    auto spawned = asio::co_spawn(std::move(strand), std::move(operation), token);
    return strand_detail::awaitForwardingCancel(std::move(spawned), std::move(forward));
}

// An object whose operations run one at a time on its own strand: a caller on
// any executor awaits an operation and is resumed on its own executor when it
// is done. As with any actor, operations interleave only where they await.
class Actor {
public:
    using Strand = asio::strand<asio::any_io_executor>;

    explicit Actor(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}

    const Strand& strand() const { return strand_; }

    // Runs `operation` (a callable returning an asio::awaitable) on the strand
    // and awaits its result; its exception reaches the caller.
    template <typename Operation>
    auto run(Operation operation) const {
        return awaitOnStrand(strand_, std::move(operation));
    }

    // Runs a plain callable on the strand and awaits its result.
    template <typename Function>
    auto call(Function function) const {
        using Result = std::invoke_result_t<Function&>;
        return run([f = std::move(function)]() mutable -> asio::awaitable<Result> { co_return f(); });
    }

    // From a thread outside the strand's executor: runs `operation` and blocks
    // for its result. Never call it from a thread that runs that executor.
    template <typename Operation>
    auto runBlocking(Operation operation) const {
        return asio::co_spawn(strand_, std::move(operation), asio::use_future).get();
    }

    // Starts `operation` on the strand without waiting for it; an exception
    // it lets escape ends only that operation.
    template <typename Operation>
    void spawn(Operation operation) const {
        asio::co_spawn(strand_, std::move(operation), [](std::exception_ptr) {});
    }

    // Runs a plain callable on the strand later, never inline.
    template <typename Function>
    void post(Function function) const {
        asio::post(strand_, std::move(function));
    }

private:
    Strand strand_;
};

}  // namespace lanternfig
