#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Companion/CompanionConnection.h"
#include "Companion/CompanionServer.h"
#include "testing/CompanionSockets.h"

namespace lanternfig {
namespace {

using ClientError = CompanionConnection::ClientError;
using testing::TemporaryFolder;

std::shared_ptr<ExecutableVerifier> allowingThisProgram() {
    return std::make_shared<ExecutableVerifier>(std::vector{testing::selfExecutable()});
}

TEST(CompanionServerConcurrency, ANinthCallerIsToldTheCompanionIsBusy) {
    TemporaryFolder folder;
    std::string path = pathIn(folder, "companion.sock");
    auto held = std::make_shared<testing::HeldHandler>();
    CompanionServer server(path, allowingThisProgram(), held);
    server.start();
    CompanionConnection connection(path);

    std::vector<std::future<CompanionStatus>> answers;
    for (int i = 0; i < 8; ++i) {
        answers.push_back(std::async(std::launch::async, [&] { return connection.status(20); }));
    }
    held->waitForEntered(8);

    auto started = std::chrono::steady_clock::now();
    std::optional<ClientError> failure;
    try {
        connection.status(5);
    } catch (const ClientError& error) {
        failure = error;
    }
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(failure, ClientError::rejected(CompanionResponse::ErrorCode::internalError, "Companion is busy"));
    // The server's half-second slot wait ends it, not the caller's 5 s limit;
    // the upper bound leaves room for ThreadSanitizer on a loaded machine.
    EXPECT_GE(waited, CompanionServer::slotWait);
    EXPECT_LT(waited, 4.0);

    held->release();
    for (auto& answer : answers) EXPECT_EQ(answer.get().companionVersion, "held");
    EXPECT_EQ(held->mostInside(), 8);
    server.stop();
}

// Processes forked from this one (so admitted as this program), each holding
// `each` connections to `path` that say nothing until the object goes.
class SilentCallers {
public:
    SilentCallers(const std::string& path, int processes, int each) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        for (int p = 0; p < processes; ++p) {
            int pipeFds[2];
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
            pid_t child = ::fork();
            if (child == 0) {
                // Only plain system calls between fork and _exit.
                ::close(pipeFds[1]);
                for (int i = 0; i < each; ++i) {
                    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
                }
                char byte;
                ::_exit(::read(pipeFds[0], &byte, 1) == 0 ? 0 : 1);  // until the parent lets go
            }
            ::close(pipeFds[0]);
            children_.push_back({child, UniqueFd(pipeFds[1])});
        }
    }
    ~SilentCallers() {
        // All at once: each child holds the write ends of its elders' pipes too.
        for (auto& child : children_) child.second.reset();
        for (auto& child : children_) {
            int status = 0;
            ::waitpid(child.first, &status, 0);
        }
    }

private:
    std::vector<std::pair<pid_t, UniqueFd>> children_;
};

TEST(CompanionServerConcurrency, SilentCallersHoldNoSlot) {
    TemporaryFolder folder;
    std::string path = pathIn(folder, "companion.sock");
    auto handler = std::make_shared<testing::HeldHandler>();
    handler->release();
    // One slot and a long request time: before, a single silent caller held
    // the only slot for the whole 5 s.
    CompanionServer server(path, allowingThisProgram(), handler, 1, 5.0);
    server.start();

    // As many as leave room for one more caller.
    SilentCallers silent(path, CompanionServer::maxHeld / CompanionServer::maxHeldPerCaller - 1,
                         CompanionServer::maxHeldPerCaller);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all of them accepted and admitted

    double slowest = 0;
    for (int i = 0; i < 5; ++i) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(CompanionConnection(path).status(4).companionVersion, "held");
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    // Answered at once, not after the silent callers' 5 s; the bound leaves
    // room for ThreadSanitizer on a loaded machine.
    EXPECT_LT(slowest, 1.0);
    server.stop();
}

TEST(CompanionServerConcurrency, OneCallerHoldsAFewPlacesAndOnlyForItsRequestTime) {
    TemporaryFolder folder;
    std::string path = pathIn(folder, "companion.sock");
    auto handler = std::make_shared<testing::HeldHandler>();
    handler->release();
    CompanionServer server(path, allowingThisProgram(), handler);
    server.start();
    const auto busy = CompanionResponse::failure(CompanionResponse::ErrorCode::internalError, "Companion is busy", "");
    const auto unread = CompanionResponse::failure(CompanionResponse::ErrorCode::badRequest,
                                                   "Could not read a valid request", "");

    // Before, one process could hold all 64 places with silent connections,
    // and every other caller was told the Companion is busy.
    std::vector<UniqueFd> held;
    for (int i = 0; i < CompanionServer::maxHeldPerCaller; ++i) held.push_back(UnixSocket::connect(path, 2));
    UniqueFd beyond = UnixSocket::connect(path, 2);
    EXPECT_EQ(testing::readResponseFrame(beyond.get()), busy) << "told at once, before its request time is up";
    // Its places come back once the short request time is over.
    for (auto& fd : held) EXPECT_EQ(testing::readResponseFrame(fd.get()), unread);
    EXPECT_EQ(CompanionConnection(path).status(4).companionVersion, "held");
    server.stop();
}

// Admits everyone at accept; counts the checks; refuses at the second check
// once told to.
class ScriptedVerifier : public PeerVerifier {
public:
    PeerVerdict verify(int socket) const override {
        std::lock_guard guard(lock_);
        ++checks_;
        changed_.notify_all();
        // Each connection a process of its own (its descriptor stands in for
        // the pid), so none meets the limit per caller.
        return PeerVerdict::allowed("caller", socket, 1);
    }
    PeerVerdict verifyAgain(int, const PeerVerdict& first) const override {
        std::lock_guard guard(lock_);
        ++rechecks_;
        return refuseAgain_ ? PeerVerdict::denied("it turned into another program") : first;
    }
    bool waitForChecks(int count) const {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return checks_ >= count; });
    }
    int rechecks() const {
        std::lock_guard guard(lock_);
        return rechecks_;
    }
    void refuseAgain() {
        std::lock_guard guard(lock_);
        refuseAgain_ = true;
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    mutable int checks_ = 0;
    mutable int rechecks_ = 0;
    bool refuseAgain_ = false;
};

TEST(CompanionServerConcurrency, CallersAreCheckedWhenAcceptedAndAgainWhenTheirRequestIsIn) {
    TemporaryFolder folder;
    std::string path = pathIn(folder, "companion.sock");
    auto held = std::make_shared<testing::HeldHandler>();
    auto verifier = std::make_shared<ScriptedVerifier>();
    CompanionServer server(path, verifier, held);
    std::vector<std::string> events;
    std::mutex eventsLock;
    server.setOnEvent([&](const std::string& event) {
        std::lock_guard guard(eventsLock);
        events.push_back(event);
    });
    server.start();
    CompanionConnection connection(path);
    std::vector<std::future<CompanionStatus>> answers;
    for (int i = 0; i < 8; ++i) answers.push_back(std::async(std::launch::async, [&] { return connection.status(20); }));
    held->waitForEntered(8);

    // Every slot is busy, yet a newcomer is judged at once: before, it was
    // judged only once it had a slot, by which time it could have become
    // another program.
    UniqueFd late = UnixSocket::connect(path, 2);
    EXPECT_TRUE(verifier->waitForChecks(9));
    EXPECT_EQ(verifier->rechecks(), 8) << "the second check waits for the request";

    verifier->refuseAgain();
    testing::sendBytes(late.get(), testing::frameOf(R"({"version":1,"id":"L","op":"status"})"));
    EXPECT_EQ(testing::readResponseFrame(late.get()),
              CompanionResponse::failure(CompanionResponse::ErrorCode::unauthorized,
                                         "Not allowed: it turned into another program", ""));
    EXPECT_EQ(verifier->rechecks(), 9);

    held->release();
    for (auto& answer : answers) EXPECT_EQ(answer.get().companionVersion, "held");
    server.stop();
    std::lock_guard guard(eventsLock);
    EXPECT_EQ(std::count(events.begin(), events.end(), "allowed: caller"), 8);
    EXPECT_EQ(std::count(events.begin(), events.end(), "denied: it turned into another program"), 1);
}

// Counts requests in service at once; answers straight away.
class CountingHandler : public CompanionHandling {
public:
    CompanionResponse handle(const CompanionRequest& request) override {
        int now = ++inside;
        int seen = mostInside.load();
        while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
        return CompanionResponse(request.id, true, std::nullopt, std::nullopt, CompanionStatus{"c", 1, 1, 0});
    }
    std::atomic<int> inside = 0;
    std::atomic<int> mostInside = 0;
};

TEST(CompanionServerConcurrency, ABurstIsAnsweredWithoutLeakingDescriptors) {
    TemporaryFolder folder;
    std::string path = pathIn(folder, "companion.sock");
    auto handler = std::make_shared<CountingHandler>();
    CompanionServer server(path, allowingThisProgram(), handler);
    std::size_t descriptorsIdle = testing::openDescriptorCount();
    server.start();
    std::size_t descriptorsBefore = testing::openDescriptorCount();
    CompanionConnection connection(path);

    std::atomic<int> answered = 0, busy = 0, next = 0;
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> callers;
    for (int t = 0; t < 32; ++t) {
        callers.emplace_back([&] {
            while (next++ < 200) {
                try {
                    connection.status(10);
                    ++answered;
                } catch (const ClientError& error) {
                    if (error == ClientError::rejected(CompanionResponse::ErrorCode::internalError, "Companion is busy")) {
                        ++busy;
                    } else {
                        std::lock_guard guard(failuresLock);
                        failures.push_back(error.text() + error.message());
                    }
                }
            }
        });
    }
    for (auto& caller : callers) caller.join();

    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(answered + busy, 200);
    EXPECT_LE(handler->mostInside, 8);
    // The server closes its end just after the caller has its answer.
    for (int i = 0; i < 200 && testing::openDescriptorCount() != descriptorsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testing::openDescriptorCount(), descriptorsBefore);
    server.stop();
    EXPECT_EQ(testing::openDescriptorCount(), descriptorsIdle);
}

}  // namespace
}  // namespace lanternfig
