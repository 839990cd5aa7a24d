/*
 * Lets socket tests speak the framed protocol by hand and hold requests inside a handler. Raw
 * bytes go out through sendBytes, well formed from frameOf or deliberately not, and
 * readResponseFrame decodes what comes back. HeldHandler blocks the threads that call it, so a
 * test waits for entries, looks at the state, and then has to release them.
 */
#pragma once

// Small helpers shared by the Companion's socket tests.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "Companion/CompanionFraming.h"
#include "Companion/CompanionHandling.h"
#include "Companion/UnixSocket.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {

// Records print as their JSON in failure messages.
inline void PrintTo(const CompanionRequest& value, std::ostream* out) { *out << toJson(value).dump(); }
inline void PrintTo(const CompanionResponse& value, std::ostream* out) { *out << toJson(value).dump(); }
inline void PrintTo(const CompanionStatus& value, std::ostream* out) { *out << toJson(value).dump(); }
inline void PrintTo(const CompanionKillResult& value, std::ostream* out) { *out << toJson(value).dump(); }

}  // namespace lanternfig

namespace lanternfig::testing {

// The path of `name` inside a test's temporary folder.
inline std::string pathIn(const TemporaryFolder& folder, const std::string& name) {
    return (folder.path() / name).string();
}

// The `Error` that `operation` throws, or nothing when it succeeds.
template <typename Error, typename Operation>
std::optional<Error> failureOf(Operation operation) {
    // Another type of exception passes through to the test; one derived from `Error` is cut down
    // to `Error` in the copy returned.
    try {
        operation();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// Includes the descriptor the iteration itself opens, so compare two counts instead of relying on
// one.
inline std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// The file this test binary runs from.
inline std::string selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

inline std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Puts the length in front as four bytes, highest first: 300 bytes of JSON start with 0, 0, 1, 44.
// The text is not checked, so a test can frame broken JSON.
inline std::vector<std::uint8_t> frameOf(const std::string& json) {
    auto n = static_cast<std::uint32_t>(json.size());
    std::vector<std::uint8_t> frame(4 + json.size());
    frame[0] = static_cast<std::uint8_t>(n >> 24);
    frame[1] = static_cast<std::uint8_t>(n >> 16);
    frame[2] = static_cast<std::uint8_t>(n >> 8);
    frame[3] = static_cast<std::uint8_t>(n);
    std::copy(json.begin(), json.end(), frame.begin() + 4);
    return frame;
}

inline void sendBytes(int fd, const std::vector<std::uint8_t>& bytes) {
    UnixSocket::writeAll(fd, bytes, UnixSocket::deadlineAfter(5));
}

inline CompanionResponse readResponseFrame(int fd, double seconds = 5) {
    return CompanionFraming::decodeResponse(CompanionFraming::readBody(fd, UnixSocket::deadlineAfter(seconds)));
}

// Holds every request until released; counts how many were in it at once.
class HeldHandler : public CompanionHandling {
public:
    CompanionResponse handle(const CompanionRequest& request) override {
        std::unique_lock guard(lock_);
        ++entered_;
        ++inside_;
        // `inside_` grows only here, so taking the maximum on entry misses no peak.
        mostInside_ = std::max(mostInside_, inside_);
        changed_.notify_all();
        // Waiting gives up `lock_`, which is what lets further requests enter and be counted while
        // this one is held.
        changed_.wait(guard, [&] { return released_; });
        --inside_;
        return CompanionResponse(request.id, true, std::nullopt, std::nullopt, CompanionStatus{"held", 1, 1, 0});
    }
    void waitForEntered(int count) {
        std::unique_lock guard(lock_);
        // `entered_` never goes down, so this also returns if the requests have already left.
        // There is no timeout: too few requests block the test.
        changed_.wait(guard, [&] { return entered_ >= count; });
    }
    void release() {
        std::lock_guard guard(lock_);
        // Stays set, so later requests pass straight through.
        released_ = true;
        changed_.notify_all();
    }
    int mostInside() {
        std::lock_guard guard(lock_);
        return mostInside_;
    }

private:
    // Guards all the fields below; `changed_` signals both a new entry and the release, hence
    // notify_all.
    std::mutex lock_;
    std::condition_variable changed_;
    int entered_ = 0;
    int inside_ = 0;
    int mostInside_ = 0;
    bool released_ = false;
};

}  // namespace lanternfig::testing
