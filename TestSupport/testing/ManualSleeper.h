#pragma once

// Sleeps that end only when the test says: for the sync host's and the
// phone client's injected sleeps, so that no test waits for real time.
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lanternfig::testing {

class ManualSleeper {
public:
    using Sleep = std::function<asio::awaitable<void>(double seconds)>;

    Sleep function() {
        return [state = state_](double seconds) -> asio::awaitable<void> {
            auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                              asio::steady_timer::time_point::max());
            {
                std::lock_guard lock(state->mutex);
                state->pending.push_back({seconds, timer});
            }
            asio::error_code ignored;
            co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        };
    }
    // The durations of the sleeps going on now.
    std::vector<double> pending() const {
        std::lock_guard lock(state_->mutex);
        std::vector<double> seconds;
        for (const auto& [s, timer] : state_->pending) seconds.push_back(s);
        return seconds;
    }
    // Ends every sleep going on now.
    void wakeAll() {
        std::lock_guard lock(state_->mutex);
        for (auto& [seconds, timer] : state_->pending) {
            asio::post(timer->get_executor(), [timer = timer] { timer->cancel(); });
        }
        state_->pending.clear();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::pair<double, std::shared_ptr<asio::steady_timer>>> pending;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace lanternfig::testing
