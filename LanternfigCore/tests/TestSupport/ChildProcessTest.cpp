// A child a test started never outlives it: one that does not end when its
// input closes, was left stopped, or ignores SIGTERM is ended anyway, and the
// test learns that it had to be.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"

namespace lanternfig {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ChildProcess, AChildThatDoesNotEndByItselfIsEndedAndSaysSo) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        bool stop;
    } cases[] = {
        {"ignores its closed input", {"/bin/sleep", "1000"}, false},
        {"was left stopped", {"/bin/sleep", "1000"}, true},
        // The disposition survives exec: only SIGKILL ends it.
        {"ignores SIGTERM", {"/bin/sh", "-c", "trap '' TERM; exec /bin/sleep 1000"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto child = ChildProcess::start(c.argv);
        const pid_t pid = child.pid();
        if (c.stop) {
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        }
        EXPECT_EQ(child.wait(100ms), ChildProcess::kEndedByUs);
        EXPECT_TRUE(gone(pid));
        EXPECT_EQ(child.wait(), ChildProcess::kEndedByUs) << "the outcome is kept";
    }
}

TEST(ChildProcess, AChildThatEndsInTimeGivesItsOwnStatus) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        int status;
    } cases[] = {
        {"ends when its input closes", {"/bin/cat"}, 0},
        {"exits with a status", {"/bin/sh", "-c", "exit 3"}, 3},
        {"is ended by a signal", {"/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto child = ChildProcess::start(c.argv);
        EXPECT_EQ(child.wait(), c.status);
    }
}

TEST(ChildProcess, LeavingTheScopeEndsAStoppedChild) {
    pid_t pid = 0;
    {
        auto child = ChildProcess::start({"/bin/sleep", "1000"});
        pid = child.pid();
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    }
    EXPECT_TRUE(gone(pid));
}

}  // namespace
}  // namespace lanternfig
