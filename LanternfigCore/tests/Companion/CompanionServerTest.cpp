/*
 * Runs a server on a socket in a temporary folder and checks who is answered, what bad requests
 * get back, and how start and stop behave. The fixture supplies the path, a handler that answers
 * without waiting, and servers built around both. Tests go through CompanionConnection where the
 * ordinary client will do, and through raw descriptors where the exact bytes or the lack of them
 * matter. Events are collected under a mutex and handler calls in an atomic, since the server may
 * deliver them from other threads. The last two tests stop a server while a handler is blocked.
 */
#include "Companion/CompanionServer.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "Companion/CompanionConnection.h"
#include "testing/CompanionSockets.h"

namespace lanternfig {
namespace {

using ErrorCode = CompanionResponse::ErrorCode;
using testing::TemporaryFolder;

// Answers every request with its id; counts the requests it was given.
class EchoHandler : public CompanionHandling {
public:
    CompanionResponse handle(const CompanionRequest& request) override {
        // Counted before the throw below, so a request whose handling fails still shows in the
        // count.
        ++calls;
        if (request.serverID == "throw") throw std::runtime_error("handler failed");
        return CompanionResponse(request.id, true, std::nullopt, std::nullopt, CompanionStatus{"t", 1, 1, 0});
    }
    std::atomic<int> calls = 0;
};

class CompanionServerTest : public ::testing::Test {
protected:
    // Long enough that a client descheduled between connecting and writing
    // (ThreadSanitizer, a loaded machine) still gets its request in; one case
    // waits it out.
    static constexpr double requestTime = 1.0;

    // Builds the server without starting it, so a test can set its event callback first or check
    // the state before start.
    std::shared_ptr<CompanionServer> makeServer(std::vector<std::string> allowed, double requestTimeout = requestTime,
                                                int slots = 8) {
        return std::make_shared<CompanionServer>(path, std::make_shared<ExecutableVerifier>(std::move(allowed)),
                                                 handler, slots, requestTimeout);
    }
    std::shared_ptr<CompanionServer> startAllowingThisProgram(double requestTimeout = requestTime) {
        auto server = makeServer({testing::selfExecutable()}, requestTimeout);
        server->start();
        return server;
    }
    UniqueFd connect() { return UnixSocket::connect(path, 1); }

    // Must stay declared before path, whose initializer uses it. Members are destroyed in reverse
    // order, so the folder also outlives the other two.
    TemporaryFolder folder;
    std::string path = pathIn(folder, "lanternfig/companion.sock");
    std::shared_ptr<EchoHandler> handler = std::make_shared<EchoHandler>();
};

TEST_F(CompanionServerTest, AnswersAnAdmittedCallerAndReportsIt) {
    auto server = startAllowingThisProgram();
    std::vector<std::string> events;
    std::mutex eventsLock;
    // Set after start, but before the first connection, so no caller's event can be missed.
    server->setOnEvent([&](const std::string& event) {
        std::lock_guard guard(eventsLock);
        events.push_back(event);
    });
    CompanionResponse response =
        CompanionConnection(path).send(CompanionRequest(CompanionRequest::Op::status, std::nullopt, "Q1"), 2);
    EXPECT_EQ(response.id, "Q1");
    EXPECT_TRUE(response.ok);
    std::lock_guard guard(eventsLock);
    // Nothing waits between the answer and this check, so the event has to be reported before the
    // answer reaches the caller. Client and server share this process, which is why the pid is the
    // test's own.
    EXPECT_EQ(events, std::vector<std::string>{"allowed: " + testing::selfExecutable() + " pid " +
                                               std::to_string(::getpid())});
}

TEST_F(CompanionServerTest, RefusesOtherProgramsWithoutReadingTheirRequest) {
    // Neither entry matches the running test program: one is a different executable, the other a
    // path at which this test puts nothing.
    auto server = makeServer({"/bin/true", pathIn(folder, "missing")});
    std::vector<std::string> events;
    std::mutex eventsLock;
    server->setOnEvent([&](const std::string& event) {
        std::lock_guard guard(eventsLock);
        events.push_back(event);
    });
    // Started only once the callback is in place, so that the very first refusal is recorded.
    server->start();
    const std::string reason =
        "the calling process is not the Lanternfig app (" + testing::selfExecutable() + " pid " + std::to_string(::getpid()) + ")";

    // Nothing is written, yet the refusal arrives: the request is not waited for.
    UniqueFd raw = connect();
    EXPECT_EQ(testing::readResponseFrame(raw.get()),
              CompanionResponse::failure(ErrorCode::unauthorized, "Not allowed: " + reason, ""));

    // The client reports it as such, whichever side gets first to the socket.
    for (int i = 0; i < 50; ++i) {
        try {
            CompanionConnection(path).status(2);
            ADD_FAILURE() << "admitted";
        } catch (const CompanionConnection::ClientError& error) {
            ASSERT_EQ(error, CompanionConnection::ClientError::unauthorized("Not allowed: " + reason)) << error.text();
        }
    }
    // None of the 51 connections above got as far as the handler.
    EXPECT_EQ(handler->calls, 0);
    std::lock_guard guard(eventsLock);
    // Stops the test here if nothing was recorded, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "denied: " + reason);
}

TEST_F(CompanionServerTest, BadRequestsGetTheirOwnAnswers) {
    auto server = startAllowingThisProgram();
    const auto couldNotRead = CompanionResponse::failure(ErrorCode::badRequest, "Could not read a valid request", "");
    struct Case {
        const char* what;
        // Raw bytes as sent: a four-byte length, high byte first, then the body. {0, 0, 0, 9, '{'}
        // promises nine bytes and delivers one; {0, 1, 0x86, 0xA0} is 65536 + 34464 = 100000,
        // refused on the header alone since no body follows.
        std::vector<std::uint8_t> bytes;
        bool hangUp;
        // The id comes back only from a request that was read and accepted as such, as with "B"
        // and "C". The unknown operation carries the id "A", yet its answer has an empty one.
        CompanionResponse expected;
    } cases[] = {
        {"nothing within the request time", {}, false, couldNotRead},
        {"half a header, then hang-up", {0, 0}, true, couldNotRead},
        {"short body, then hang-up", {0, 0, 0, 9, '{'}, true, couldNotRead},
        {"not JSON", testing::frameOf("nonsense"), false, couldNotRead},
        {"unknown operation", testing::frameOf(R"({"version":1,"id":"A","op":"restart"})"), false, couldNotRead},
        {"empty body", testing::frameOf(""), false, couldNotRead},
        {"oversized header", {0, 1, 0x86, 0xA0}, false,
         CompanionResponse::failure(ErrorCode::tooLarge, "Request of 100000 bytes exceeds the 65536-byte limit", "")},
        {"another protocol version", testing::frameOf(R"({"version":2,"id":"B","op":"status"})"), false,
         CompanionResponse::failure(ErrorCode::unsupportedVersion, "Protocol version 2 is not supported (this is 1)", "B")},
        {"handler fails", testing::frameOf(R"({"version":1,"id":"C","op":"kill","serverID":"throw"})"), false,
         CompanionResponse::failure(ErrorCode::internalError, "No response", "C")},
        // Every answer repeats the id: one near the frame limit could not be
        // sent back, and the caller saw the connection close.
        {"an id just too long", testing::frameOf(R"({"version":1,"id":")" + std::string(257, 'x') + R"(","op":"status"})"),
         false, CompanionResponse::failure(ErrorCode::tooLarge, "Request id of 257 bytes exceeds the 256-byte limit", "")},
        {"an id that fills the frame",
         testing::frameOf(R"({"version":1,"id":")" + std::string(65000, 'x') + R"(","op":"status"})"), false,
         CompanionResponse::failure(ErrorCode::tooLarge, "Request id of 65000 bytes exceeds the 256-byte limit", "")},
    };
    for (const auto& c : cases) {
        // A connection of its own for each case, so that the leftovers of a broken frame cannot
        // run into the next one.
        UniqueFd fd = connect();
        if (!c.bytes.empty()) testing::sendBytes(fd.get(), c.bytes);
        // Closes only the sending side: the server sees the end of the input, while the answer can
        // still be read from this descriptor.
        if (c.hangUp) ::shutdown(fd.get(), SHUT_WR);
        EXPECT_EQ(testing::readResponseFrame(fd.get()), c.expected) << c.what;
    }
    EXPECT_EQ(handler->calls, 1);  // only the request that reached it
}

TEST_F(CompanionServerTest, Lifecycle) {
    auto server = makeServer({testing::selfExecutable()});
    EXPECT_FALSE(server->isRunning());
    server->start();
    server->start();  // no second listener, no error
    EXPECT_TRUE(server->isRunning());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions, so this requires that the owner
    // alone can read and write the socket.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A second Companion on the same path leaves the first one alone.
    auto second = makeServer({testing::selfExecutable()});
    try {
        second->start();
        ADD_FAILURE() << "a second server started";
    } catch (const UnixSocket::SocketError& error) {
        EXPECT_EQ(error, UnixSocket::SocketError::alreadyRunning());
    }
    EXPECT_FALSE(second->isRunning());
    // The failed start must not have removed or replaced the socket file that the first server is
    // listening on.
    EXPECT_NO_THROW(CompanionConnection(path).status(2));

    server->stop();
    // Stopping a server that has already stopped must do no harm.
    server->stop();
    EXPECT_FALSE(server->isRunning());
    // stat fails now, because stop removes the socket file.
    EXPECT_NE(::stat(path.c_str(), &info), 0);
    EXPECT_THROW(CompanionConnection(path).status(2), CompanionConnection::ClientError);

    // Started again, and after a crash that left the socket file behind.
    server->start();
    EXPECT_NO_THROW(CompanionConnection(path).status(2));
    server->stop();
    {
        // Only the descriptor is closed at the end of this block. The file stays at the path with
        // nobody listening, and the start below has to tell that from a running server, which it
        // must refuse to replace.
        UniqueFd leftBehind = UnixSocket::listen(path, 1);
    }
    second->start();
    EXPECT_NO_THROW(CompanionConnection(path).status(2));
}

TEST_F(CompanionServerTest, ZeroOrNegativeSlotsMeanOne) {
    // These servers are not started; the limit is already corrected on construction.
    EXPECT_EQ(makeServer({}, 1, 0)->maxConcurrent(), 1);
    EXPECT_EQ(makeServer({}, 1, -3)->maxConcurrent(), 1);
}

TEST_F(CompanionServerTest, StopLetsRequestsInServiceFinishAndBeAnswered) {
    auto held = std::make_shared<testing::HeldHandler>();
    CompanionServer server(path, std::make_shared<ExecutableVerifier>(std::vector{testing::selfExecutable()}), held);
    server.start();
    auto answer = std::async(std::launch::async, [&] { return CompanionConnection(path).status(10); });
    // Makes sure the request is in service before stop is called; otherwise it could be turned
    // away as a new caller.
    held->waitForEntered(1);

    auto stopped = std::async(std::launch::async, [&] { server.stop(); });
    // New callers are turned away at once, while the request in service goes on.
    for (int i = 0; i < 500 && ::access(path.c_str(), F_OK) == 0 && server.isRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(server.isRunning());
    // isRunning() is already false, yet stop() has not returned: it is still waiting for the held
    // request.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    held->release();
    stopped.get();
    EXPECT_EQ(answer.get().pid, 1);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

// Blocks in opening a FIFO that nobody writes to, as a stop did that read a
// FIFO among the files it looks at.
class FifoHandler : public CompanionHandling {
public:
    explicit FifoHandler(std::string fifo) : fifo_(std::move(fifo)) {}
    CompanionResponse handle(const CompanionRequest& request) override {
        // A promise can be fulfilled only once, so one handler object serves a single request; a
        // second would throw here.
        entered.set_value();
        // Opening a FIFO for reading blocks until some process opens it for writing, so the worker
        // stays here until the test does so.
        UniqueFd fd(::open(fifo_.c_str(), O_RDONLY | O_CLOEXEC));
        left.set_value();
        return CompanionResponse(request.id, true, std::nullopt, std::nullopt, CompanionStatus{"fifo", 1, 1, 0});
    }
    std::promise<void> entered, left;

private:
    std::string fifo_;
};

TEST_F(CompanionServerTest, StopEndsWhateverARequestInServiceIsDoing) {
    const std::string fifo = pathIn(folder, "stuck.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto stuck = std::make_shared<FifoHandler>(fifo);
    auto entered = stuck->entered.get_future();
    auto left = stuck->left.get_future();
    {
        CompanionServer server(path, std::make_shared<ExecutableVerifier>(std::vector{testing::selfExecutable()}),
                               stuck);
        server.start();
        UniqueFd caller = connect();
        // Sent as a raw frame so that the test can carry on without waiting for an answer.
        testing::sendBytes(caller.get(), testing::frameOf(R"({"version":1,"id":"F","op":"status"})"));
        ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);

        // Before, stop() joined the stuck worker for good. The bound only
        // catches that; the grace itself is a few seconds.
        auto stopping = std::async(std::launch::async, [&] { return server.stop(); });
        ASSERT_EQ(stopping.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "stop() hangs";
        // stop() returns the number of requests it gave up waiting for.
        EXPECT_EQ(stopping.get(), 1) << "one request was left in service";
        EXPECT_FALSE(server.isRunning());
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file is gone";
    }
    // The server is gone; the worker it left behind still ends cleanly once
    // the FIFO opens.
    EXPECT_EQ(left.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // This open returns because the worker is waiting at the reading end, and it releases the
    // worker's own open in turn.
    UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(left.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace lanternfig
