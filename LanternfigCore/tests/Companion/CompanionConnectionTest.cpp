/*
 * Checks the client side of the Companion socket protocol against servers the tests play
 * themselves. Nearly all cases go through a real Unix socket in a temporary folder: a scripted
 * thread accepts one connection, optionally reads the request frame, sends a prepared JSON answer
 * and hangs up, while the test thread calls the client and turns a thrown error into a value it
 * can compare. Scopes set the order: a server's block must end, which joins its thread, before the
 * socket file is unlinked and the next case listens at the same path. The last test forks a
 * process instead, because it needs a server with another user id.
 */
#include "Companion/CompanionConnection.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

#include "testing/CompanionSockets.h"

namespace lanternfig {
namespace {

using ClientError = CompanionConnection::ClientError;
using ErrorCode = CompanionResponse::ErrorCode;
using testing::TemporaryFolder;

// A stand-in Companion that runs `script` on the first connection it accepts
// and remembers the request frame's body when the script reads one.
class ScriptedServer {
public:
    using Script = std::function<void(int fd, ScriptedServer& self)>;

    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns and waits in the backlog until the thread accepts. The thread uses this
    // object, which therefore must not move or die before the join.
    ScriptedServer(const std::string& path, Script script) : listener_(UnixSocket::listen(path, 4)) {
        thread_ = std::thread([this, script = std::move(script)] {
            // The accepted descriptor lives only as long as this if statement, so the client sees
            // a hang-up as soon as the script returns. When nobody connects in time the script
            // never runs, and the join still comes to an end.
            if (auto fd = UnixSocket::accept(listener_.get(), 5)) script(fd->get(), *this);
        });
    }
    // Waits for the script to finish while listener_ and request still exist; destroying a thread
    // that was not joined would end the whole test program.
    ~ScriptedServer() { thread_.join(); }

    // Runs on the server thread. An exception leaving a script would call std::terminate, so
    // scripts read a request only where the client is expected to send a whole one.
    void readRequest(int fd) {
        auto body = CompanionFraming::readBody(fd, UnixSocket::deadlineAfter(5));
        request = Json::parse(body.begin(), body.end());
    }
    // Sends text as one frame without checking it, which lets a case send broken JSON such as
    // "{oops" under a correct length.
    static void answer(int fd, const std::string& json) { testing::sendBytes(fd, testing::frameOf(json)); }

    // Written by the server thread and read by the test thread without a lock, so a test may look
    // at it only after the answer has reached the client or the thread is joined.
    Json request;

private:
    UniqueFd listener_;
    std::thread thread_;
};

// Gives the ClientError an operation threw, or nullopt when it went through, so that success and
// failure can be compared with one expected value.
template <typename Operation>
std::optional<ClientError> clientFailureOf(Operation operation) {
    return testing::failureOf<ClientError>(operation);
}

// The members are initialized in the order they are declared: path needs folder, and connection
// needs path. Nothing has to listen when the connection is made, since the tests set up their
// servers afterwards.
class CompanionConnectionTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::string path = pathIn(folder, "companion.sock");
    CompanionConnection connection{path};
};

TEST_F(CompanionConnectionTest, NoCompanionMeansNotInstalled) {
    EXPECT_EQ(clientFailureOf([&] { connection.status(1.5); }), ClientError::notInstalled());
    {
        // The descriptor closes at the end of the block but the socket file stays, so connecting
        // finds a file that refuses the connection rather than no file.
        UniqueFd crashed = UnixSocket::listen(path, 1);  // closed without removing its file
    }
    EXPECT_EQ(clientFailureOf([&] { connection.status(1.5); }), ClientError::notInstalled());
    ::unlink(path.c_str());
    // The stale socket has to be unlinked first, because a socket file cannot be opened as a
    // stream. Linux refuses a connection to a regular file just as it does to a socket nobody
    // listens on.
    std::ofstream(path) << "not a socket";
    EXPECT_EQ(clientFailureOf([&] { connection.status(1.5); }), ClientError::notInstalled());
}

// A Companion that started while the runtime folder was not private serves
// in the state folder: a client looks at each place in turn and finds it
// behind nothing, a socket left by a crash, or a file in the way.
TEST_F(CompanionConnectionTest, TheCompanionIsFoundAtTheFirstPlaceWhereSomethingListens) {
    const std::string runtimePlace = pathIn(folder, "run-companion.sock");
    const std::string statePlace = pathIn(folder, "state-companion.sock");
    const std::string statusAnswer =
        R"({"version":1,"id":"x","ok":true,"status":{"companionVersion":"9","protocolVersion":1,"pid":77,"uptimeSeconds":3.5}})";
    struct Case {
        const char* what;
        // Prepares the first place before the server starts at the second; the loop removes both
        // files afterwards, so each case begins with an empty folder.
        std::function<void()> atTheFirstPlace;
    } cases[] = {
        {"nothing", [] {}},
        {"a crashed Companion's socket", [&] { UniqueFd crashed = UnixSocket::listen(runtimePlace, 1); }},
        {"a file that is no socket", [&] { std::ofstream(runtimePlace) << "not a socket"; }},
    };
    for (const auto& c : cases) {
        c.atTheFirstPlace();
        // Declared outside the block so that the value is compared after the server thread has
        // been joined and its file can be unlinked.
        std::optional<CompanionStatus> status;
        {
            ScriptedServer server(statePlace, [&](int fd, ScriptedServer& self) {
                self.readRequest(fd);
                ScriptedServer::answer(fd, statusAnswer);
            });
            status = CompanionConnection({runtimePlace, statePlace}).status(2);
        }
        EXPECT_EQ(status, (CompanionStatus{"9", 1, 77, 3.5})) << c.what;
        ::unlink(runtimePlace.c_str());
        ::unlink(statePlace.c_str());
    }
    EXPECT_EQ(clientFailureOf([&] { CompanionConnection({runtimePlace, statePlace}).status(1.5); }),
              ClientError::notInstalled())
        << "nothing listens anywhere";
    // Anything else at the first place is an answer of its own: the request
    // never goes to a second Companion behind it.
    std::ofstream(pathIn(folder, "file")) << "x";
    // Here a regular file stands where a folder is needed, so connect fails with ENOTDIR, which is
    // 20 on Linux. That is not one of the three kinds of absence above and is reported as it is.
    EXPECT_EQ(clientFailureOf([&] {
                  CompanionConnection({pathIn(folder, "file/companion.sock"), statePlace}).status(1.5);
              }),
              ClientError::protocolError("system(20, connect)"));
}

TEST_F(CompanionConnectionTest, ConnectFailuresOtherThanAbsenceAreProtocolErrors) {
    // Linux has room for 108 bytes in sun_path, so a name of 120 characters is too long whatever
    // the temporary folder is called. The error appears when status is called, not when the
    // connection is constructed.
    CompanionConnection tooLong(pathIn(folder, std::string(120, 'x')));
    EXPECT_EQ(clientFailureOf([&] { tooLong.status(1.5); }), ClientError::protocolError("pathTooLong"));
    CompanionConnection throughAFile(pathIn(folder, "file/companion.sock"));
    std::ofstream(pathIn(folder, "file")) << "x";
    EXPECT_EQ(clientFailureOf([&] { throughAFile.status(1.5); }), ClientError::protocolError("system(20, connect)"));
}

// Each script plays one way a server can behave, and the client must turn it into one value or one
// error. The oversized case sends only a header: the bytes 0, 1, 0x11, 0x70 are 65536 + 4464 =
// 70000, and the client has to give up on that number without waiting for a body.
TEST_F(CompanionConnectionTest, AnswersAndTheirFailures) {
    const std::string statusAnswer =
        R"({"version":1,"id":"someone else's","ok":true,"status":{"companionVersion":"9","protocolVersion":1,"pid":77,"uptimeSeconds":3.5}})";
    struct Case {
        const char* what;
        ScriptedServer::Script script;
        // nullopt means the call must succeed, and then the status itself is compared as well.
        std::optional<ClientError> expected;
    } cases[] = {
        {"an answer with another id is still the answer",
         [&](int fd, ScriptedServer& s) { s.readRequest(fd); ScriptedServer::answer(fd, statusAnswer); }, std::nullopt},
        {"ok without a status",
         [](int fd, ScriptedServer& s) { s.readRequest(fd); ScriptedServer::answer(fd, R"({"version":1,"id":"","ok":true})"); },
         ClientError::rejected(ErrorCode::internalError, "")},
        {"busy",
         [](int fd, ScriptedServer&) {
             // Answers without reading the request, as a server does that turns a caller away at
             // once. The client must still deliver this answer, whether or not its own write went
             // through.
             ScriptedServer::answer(fd, R"({"version":1,"id":"","ok":false,"error":"internalError","message":"Companion is busy"})");
         },
         ClientError::rejected(ErrorCode::internalError, "Companion is busy")},
        {"refused caller",
         [](int fd, ScriptedServer&) {
             ScriptedServer::answer(fd, R"({"version":1,"id":"","ok":false,"error":"unauthorized","message":"Not allowed: no"})");
         },
         ClientError::unauthorized("Not allowed: no")},
        {"refused caller without a message",
         [](int fd, ScriptedServer&) { ScriptedServer::answer(fd, R"({"version":1,"id":"","ok":false,"error":"unauthorized"})"); },
         ClientError::unauthorized("")},
        {"hang-up without an answer", [](int fd, ScriptedServer& s) { s.readRequest(fd); },
         ClientError::protocolError("closed")},
        {"broken answer", [](int fd, ScriptedServer& s) { s.readRequest(fd); ScriptedServer::answer(fd, "{oops"); },
         ClientError::protocolError("malformed")},
        {"oversized answer", [](int fd, ScriptedServer&) { testing::sendBytes(fd, {0, 1, 0x11, 0x70}); },
         ClientError::protocolError("tooLarge(70000)")},
        {"no answer in time",
         [](int fd, ScriptedServer& s) {
             s.readRequest(fd);
             char byte;
             // Keeps the connection open: returning here would close it, and the client would
             // report "closed" instead of a timeout. The read ends when the client closes its
             // side.
             [[maybe_unused]] auto n = ::read(fd, &byte, 1);  // until the client gives up
         },
         ClientError::timedOut()},
    };
    for (const auto& c : cases) {
        std::optional<CompanionStatus> status;
        std::optional<ClientError> failure;
        {
            ScriptedServer server(path, c.script);
            // Room for a slow scripted server under ThreadSanitizer; one case waits it out.
            failure = clientFailureOf([&] { status = connection.status(2); });
        }
        ::unlink(path.c_str());
        EXPECT_EQ(failure, c.expected) << c.what << (failure ? ": " + failure->text() : "");
        if (!c.expected) {
            EXPECT_EQ(status, (CompanionStatus{"9", 1, 77, 3.5})) << c.what;
        }
    }
}

TEST_F(CompanionConnectionTest, RequestsOnTheWire) {
    // A refused stop still travels with "ok":true and a kill report, so kill returns a result here
    // and does not throw.
    const std::string stopAnswer =
        R"({"version":1,"id":"x","ok":true,"kill":{"outcome":"refused","message":"This process is owned by root.","warnings":[],"elapsedSeconds":0.01,"server":{"port":22,"pid":1,"name":"sshd"}}})";
    struct Case {
        const char* what;
        std::function<void()> call;
        Json expected;  // the request less its id
    } cases[] = {
        {"status", [&] { connection.status(1.5); }, {{"version", 1}, {"op", "status"}}},
        {"polite stop", [&] { EXPECT_EQ(connection.kill("00ff00ff00ff00ff", false, 2).outcome, CompanionKillResult::Outcome::refused); },
         {{"version", 1}, {"op", "kill"}, {"serverID", "00ff00ff00ff00ff"}}},
        {"forced stop", [&] { connection.kill("00ff00ff00ff00ff", true, 2); },
         {{"version", 1}, {"op", "forceKill"}, {"serverID", "00ff00ff00ff00ff"}}},
    };
    for (const auto& c : cases) {
        Json request;
        {
            ScriptedServer server(path, [&](int fd, ScriptedServer& s) {
                s.readRequest(fd);
                // The answer has to fit the operation, since a status call that gets an ok answer
                // without a status fails, as the case "ok without a status" shows.
                ScriptedServer::answer(fd, c.expected["op"] == "status"
                                               ? R"({"version":1,"id":"x","ok":true,"status":{"companionVersion":"9","protocolVersion":1,"pid":1,"uptimeSeconds":1}})"
                                               : stopAnswer);
            });
            c.call();
            // The script stores the request before it answers, and the call returns only once it
            // has the answer, so the request is complete here although the thread is not yet
            // joined.
            request = std::move(server.request);
        }
        ::unlink(path.c_str());
        // If the script never read a request, this is still an empty Json, and looking up the id
        // below would make no sense.
        ASSERT_TRUE(request.is_object()) << c.what;
        std::string id = request["id"];
        // The id is not known beforehand, so only its form is checked: 36 characters, the length
        // of a UUID in text, without lowercase letters. It is then erased so that the rest can be
        // compared exactly, which also catches any extra key.
        EXPECT_EQ(id.size(), 36u) << c.what;
        EXPECT_EQ(id, [&] { std::string upper = id; for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch)); return upper; }()) << c.what;
        request.erase("id");
        EXPECT_EQ(request, c.expected) << c.what;
    }
}

TEST_F(CompanionConnectionTest, AnAnswerSentBeforeTheRequestIsStillRead) {
    // The server answered and hung up before the request was written.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd client(pair[0]);
    {
        // Closes at the end of the block with the answer already in the client's receive buffer.
        // The client's write then fails with a broken pipe, and exchange must go on to read
        // instead of reporting that.
        UniqueFd server(pair[1]);
        ScriptedServer::answer(server.get(), R"({"version":1,"id":"","ok":false,"error":"internalError","message":"Companion is busy"})");
    }
    auto frame = CompanionFraming::encode(CompanionRequest(CompanionRequest::Op::status, std::nullopt, "Z"));
    // The answer's id is empty while the request's is "Z", and a refusal comes back from exchange
    // as a response; it is not thrown at this level.
    EXPECT_EQ(CompanionConnection::exchange(client.get(), frame, UnixSocket::deadlineAfter(1)),
              CompanionResponse::failure(ErrorCode::internalError, "Companion is busy", ""));
}

TEST_F(CompanionConnectionTest, AServerOfAnotherUserIsToldNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // The child gives up root before it binds, so the folder must let any user create the socket
    // file in it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    // The child writes one byte when it listens; without that signal the client could connect too
    // early and report notInstalled.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group.
    if (child == 0) {
        // Only plain system calls between fork and _exit.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // No terminator is copied; the zeroed address supplies it, provided the path is shorter
        // than sun_path.
        std::memcpy(address.sun_path, path.c_str(), path.size());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        int connection = ::accept(fd, nullptr, nullptr);
        char buffer[16];
        // Exit 3 when the client wrote anything at all.
        ::_exit(::read(connection, buffer, sizeof buffer) > 0 ? 3 : 0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end by now, so a child that exits early gives end of
    // file and a failed check here, not an endless wait.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // The number is the user id the child switched to. The connection itself succeeds, and the
    // client must check who is at the other end before it writes.
    EXPECT_EQ(clientFailureOf([&] { connection.status(1.5); }), ClientError::protocolError("foreignServer(65534)"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    // 0 means the child's read ended without data, 3 that part of a request arrived, and 1 that
    // its setup failed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lanternfig
