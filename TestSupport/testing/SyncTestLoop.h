#pragma once

// An io_context run by its own threads for the length of a test, and ways for
// the test's thread to wait on what runs there without sleeping blind.
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lanternfig::testing {

class SyncTestLoop {
public:
    // One thread tells asio so (as the app's sync thread does), which spares
    // it the hand-offs between threads it would otherwise prepare for.
    explicit SyncTestLoop(int threads = 2) : io_(threads), work_(asio::make_work_guard(io_)) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~SyncTestLoop() {
        work_.reset();
        io_.stop();
        for (auto& thread : threads_) thread.join();
    }
    SyncTestLoop(const SyncTestLoop&) = delete;
    SyncTestLoop& operator=(const SyncTestLoop&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::strand<asio::any_io_executor> strand() { return asio::make_strand(executor()); }

    bool runsOnLoop() const {
        for (const auto& thread : threads_) {
            if (thread.get_id() == std::this_thread::get_id()) return true;
        }
        return false;
    }

    // Runs a coroutine there and waits for its result; a generous limit only
    // turns a hang into a failure.
    template <typename Operation>
    auto run(Operation operation, std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto future = asio::co_spawn(strand(), std::move(operation), asio::use_future);
        if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("coroutine did not finish");
        return future.get();
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

// Polls `condition` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

}  // namespace lanternfig::testing
