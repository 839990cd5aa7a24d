#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <type_traits>
#include <utility>

namespace lanternfig {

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
        return asio::co_spawn(strand_, std::move(operation), asio::use_awaitable);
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
