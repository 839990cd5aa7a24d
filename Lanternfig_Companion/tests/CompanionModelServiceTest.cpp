// The model with its real socket service, called over the real socket from
// this test process.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "Companion/CompanionConnection.h"
#include "CompanionModel.h"
#include "testing/CompanionProgram.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Runs this thread's events until `done` holds or 5 s pass.
bool eventually(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again after the loop, so the answer is the state at return even when the time ran out.
    // The condition is therefore evaluated several times and must have no side effects.
    return done();
}

// Builds both the answer the stubbed stop gives and the one the test expects from the socket, so
// the two can't drift apart.
CompanionKillResult result(CompanionKillResult::Outcome outcome) {
    CompanionKillResult result;
    result.outcome = outcome;
    result.message = "as the stop algorithm said";
    result.server = {5173, 4242, "node"};
    // Only this outcome names a successor: vite with pid 5000 on the same port 5173 that node with
    // pid 4242 held.
    if (outcome == CompanionKillResult::Outcome::respawned) result.respawnedAs = CompanionKillResult::Summary{5173, 5000, "vite"};
    return result;
}

// Each test gets its own folder and so its own socket path, which keeps one test's service out of
// another's way.
class CompanionModelServiceTest : public ::testing::Test {
protected:
    // A service that admits this test program and answers every stop with `outcome`.
    CompanionModel::Service admittingThisProgram(CompanionKillResult::Outcome outcome) {
        std::error_code ec;
        CompanionModel::Service service;
        // Callers are admitted by executable path. The link in /proc gives the path of this very
        // test program, so a call made from this process passes.
        service.verifier = std::make_shared<ExecutableVerifier>(
            std::vector<std::string>{fs::read_symlink("/proc/self/exe", ec).string()});
        // The arguments are ignored, so no process is stopped. The outcome is captured by value
        // because the function outlives this call.
        service.stop = [outcome](const std::string&, bool) { return result(outcome); };
        return service;
    }

    // Must stay declared before the paths, which are built from it during member initialisation.
    TemporaryFolder root;
    CompanionPaths paths = testing::pathsIn(root.path());
};

TEST_F(CompanionModelServiceTest, StartDecidesTheStateOnce) {
    CompanionModel first(paths, "");
    first.start();
    ASSERT_EQ(first.state(), CompanionModel::State::Running);
    EXPECT_EQ(first.statusText(), "Running. Ready to help Lanternfig.");
    struct stat info {};
    ASSERT_EQ(::stat(paths.socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Read and write for the owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    CompanionModel second(paths, "");
    second.start();
    EXPECT_EQ(second.statusText(), "Another Companion is already running.");
    EXPECT_TRUE(fs::exists(paths.socketPath)) << "the running one's socket is left alone";

    CompanionPaths longPaths = paths;
    // The 120-character folder name alone is longer than the 108 bytes Linux allows for a socket
    // address, so the start fails whatever the temporary folder is called.
    longPaths.socketPath = (root.path() / std::string(120, 'x') / "companion.sock").string();
    CompanionModel tooLong(longPaths, "");
    tooLong.start();
    EXPECT_EQ(tooLong.state(), CompanionModel::State::Failed);
    EXPECT_EQ(tooLong.statusText(), "Could not start: pathTooLong");

    // The second model is still alive here and never owned the socket; the file goes when the
    // model that serves it stops.
    first.stop();
    EXPECT_FALSE(fs::exists(paths.socketPath)) << "quitting removes the socket file";
    EXPECT_FALSE(first.isServing());
}

TEST_F(CompanionModelServiceTest, RecordsEveryCallerAndStop) {
    struct Case {
        CompanionKillResult::Outcome outcome;
        const char* line;
        int stopped;
    } cases[] = {
        {CompanionKillResult::Outcome::terminated, "terminated: node :5173 (pid 4242)", 1},
        {CompanionKillResult::Outcome::respawned, "respawned: node :5173 (pid 4242)", 0},
        {CompanionKillResult::Outcome::stillRunning, "still_running: node :5173 (pid 4242)", 0},
        {CompanionKillResult::Outcome::permissionDenied, "permission_denied: node :5173 (pid 4242)", 0},
    };
    // A fresh folder and model for each outcome, so every counter starts at zero and the expected
    // numbers are absolute. Only terminated adds to the stopped count.
    for (const auto& c : cases) {
        TemporaryFolder folder;
        CompanionModel model(testing::pathsIn(folder.path()), "", admittingThisProgram(c.outcome));
        model.start();
        ASSERT_TRUE(model.isServing()) << model.statusText().toStdString();
        CompanionConnection connection(model.paths().socketPath);

        // The result comes back directly, but the counters and the list are updated by this
        // thread's events, hence the wait that follows.
        EXPECT_EQ(connection.kill("0123456789abcdef", false, 5.0), result(c.outcome));
        // The admitted caller is counted; only its stop is listed.
        ASSERT_TRUE(eventually([&] { return model.recent().size() == 1 && model.allowed() == 1; })) << c.line;
        EXPECT_EQ(model.recent().front().toStdString(), c.line);
        EXPECT_EQ(model.stopped(), c.stopped) << c.line;
        EXPECT_EQ(model.allowed(), 1);
    }
}

TEST_F(CompanionModelServiceTest, ProgramsThatAreNotOursAreRefusedAndCounted) {
    CompanionModel model(paths, "");  // only the tray application and the tool may call
    model.start();
    ASSERT_TRUE(model.isServing());
    try {
        // The refusal must reach the caller as an error of its own kind, not as a timeout or a
        // broken connection.
        CompanionConnection(paths.socketPath).status(5.0);
        FAIL() << "this test program was admitted";
    } catch (const CompanionConnection::ClientError& error) {
        EXPECT_EQ(error.kind(), CompanionConnection::ClientError::Kind::unauthorized);
    }
    ASSERT_TRUE(eventually([&] { return model.denied() == 1; }));
    EXPECT_EQ(model.allowed(), 0);
    // Only the start is compared, because the rest identifies the calling process and differs from
    // run to run.
    EXPECT_TRUE(model.recent().front().startsWith("denied: the calling process is not the Lanternfig app ("))
        << model.recent().front().toStdString();
    // A refused call does not count as a request: one call was made, yet the text says 0 requests.
    EXPECT_EQ(model.countersText(), QString::fromUtf8("0 stopped · 0 requests · 1 refused"));
}

}  // namespace
}  // namespace lanternfig
