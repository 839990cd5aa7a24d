/*
 * Suspends the awaiting coroutine on a steady timer, so changes to the wall clock do not alter the
 * wait.
 */
#include "Sync/Transport/SleepOnTimer.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace lanternfig {

asio::awaitable<void> sleepOnTimer(double seconds) {
    // Rounded down to whole nanoseconds: 1.5 becomes 1,500,000,000. Zero or less expires at once.
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             std::chrono::nanoseconds(static_cast<std::int64_t>(std::floor(seconds * 1e9))));
    asio::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace lanternfig
