// Process inspection of real processes this test starts.
#include "Processes/ProcessInspector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testing/ChildProcess.h"

namespace lanternfig {
namespace {

using testing::ChildProcess;
using testing::ListenerProcess;
namespace fs = std::filesystem;

std::string helperPath() { return testing::binDir() + "/lanternfig-test-listener"; }

// A private folder under TMPDIR, removed at the end.
struct ScratchFolder {
    fs::path path;
    // mkdtemp writes the unique name over the X's in place, so it needs a buffer it may change;
    // the path takes its own copy before that buffer goes.
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "lanternfig-inspect-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { fs::remove_all(path); }
};

// Compares each field with what the test knows from having started the process itself: the
// arguments it passed, and the user and working directory the child shares with it.
TEST(ProcessInspectorLive, IdentityOfARunningProcess) {
    auto listener = ListenerProcess::start({"--listen", "127.0.0.1", "--port", "0"});
    auto identity = ProcessInspector::identity(listener.pid());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->pid, listener.pid());
    EXPECT_EQ(identity->name, "lanternfig-test-listener") << "the kernel keeps 15 bytes; the file name completes it";
    EXPECT_EQ(identity->executablePath, helperPath());
    EXPECT_EQ(identity->commandLine,
              (std::vector<std::string>{helperPath(), "--listen", "127.0.0.1", "--port", "0"}));
    EXPECT_EQ(identity->uid, ::geteuid());
    EXPECT_EQ(identity->workingDirectory, fs::current_path().string());
    EXPECT_FALSE(identity->restricted);
    ASSERT_TRUE(identity->startTime);
    ASSERT_TRUE(identity->startTicks);
    EXPECT_EQ(identity->startTicks, ProcessInspector::stat(listener.pid())->startTicks);
    // Taken after the identity was read, so the start cannot lie later. The 60 seconds below leave
    // room for a slow machine while still catching a wrong boot time or tick rate.
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_LE(*identity->startTime, now);
    EXPECT_GE(*identity->startTime + 60, now);

    // Stable from call to call, and the same when another process computes it.
    EXPECT_EQ(ProcessInspector::identity(listener.pid())->startTime, identity->startTime);
    EXPECT_EQ(ProcessInspector::identity(listener.pid())->startTicks, identity->startTicks);
    // The helper computes both values in a process of its own and prints them as seconds, a space
    // and ticks.
    auto other = ChildProcess::start({helperPath(), "--start-time", std::to_string(listener.pid())});
    EXPECT_EQ(other.readLine(), std::to_string(*identity->startTime) + " " + std::to_string(*identity->startTicks));
    EXPECT_EQ(other.wait(), 0);

    EXPECT_EQ(ProcessInspector::parentPid(listener.pid()), ::getpid());
    EXPECT_EQ(ProcessInspector::userID(listener.pid()), ::geteuid());
    EXPECT_EQ(ProcessInspector::workingDirectory(listener.pid()), fs::current_path().string());
    auto arguments = ProcessInspector::argumentVector(listener.pid());
    ASSERT_TRUE(arguments);
    EXPECT_EQ(arguments->executablePath, helperPath());
    EXPECT_EQ(arguments->arguments, identity->commandLine);
}

// Two difficulties at once: a name holding ") (", which must not end the name early in the stat
// line, and an executable whose file is gone.
TEST(ProcessInspectorLive, DeletedExecutableWithAnAwkwardName) {
    ScratchFolder scratch;
    const fs::path copy = scratch.path / "a) (b";
    fs::copy_file(helperPath(), copy);
    fs::permissions(copy, fs::perms::owner_all);
    auto listener = ListenerProcess::start({}, copy.string());
    // The file must exist to be started, so it goes only now; from then on the kernel adds "
    // (deleted)" to the executable link.
    fs::remove(copy);

    auto identity = ProcessInspector::identity(listener.pid());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->name, "a) (b");
    EXPECT_EQ(identity->executablePath, copy.string()) << "without the kernel's \" (deleted)\"";
    auto stat = ProcessInspector::stat(listener.pid());
    ASSERT_TRUE(stat);
    // The parent follows the name in the record, so it is right only if the name ended at the
    // right parenthesis.
    EXPECT_EQ(stat->parentPid, ::getpid());
}

TEST(ProcessInspectorLive, AliveUntilItExitsAndOnlyWithItsStartTime) {
    auto listener = ListenerProcess::start({});
    const pid_t pid = listener.pid();
    // Ticks, not seconds, tell processes apart: two that start within the same second can share
    // the start time in seconds.
    const auto start = ProcessInspector::startTicks(pid);
    ASSERT_TRUE(start);
    EXPECT_TRUE(ProcessInspector::isAlive(pid, std::nullopt));
    EXPECT_TRUE(ProcessInspector::isAlive(pid, start));
    EXPECT_FALSE(ProcessInspector::isAlive(pid, *start + 1)) << "a reused pid is another process";

    // It exits when its input closes; until reaped it is a zombie, which is not alive.
    listener.process.closeInput();
    // Waits up to 5 s (500 times 10 ms) for the exit, without reaping: wait() here would remove
    // the zombie that the next checks need.
    for (int i = 0; i < 500 && !ProcessInspector::stat(pid).value_or(ProcFiles::Stat{}).isZombie(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ProcessInspector::stat(pid)->isZombie());
    EXPECT_FALSE(ProcessInspector::isAlive(pid, std::nullopt));
    EXPECT_TRUE(ProcessInspector::identity(pid)) << "a zombie still has a record";

    listener.process.wait();
    EXPECT_FALSE(ProcessInspector::isAlive(pid, std::nullopt));
    EXPECT_FALSE(ProcessInspector::identity(pid));
    // Neither value is the pid of a process, though calls such as kill() give both a meaning of
    // their own, as groups of processes.
    for (std::int32_t invalid : {0, -1}) {
        EXPECT_FALSE(ProcessInspector::isAlive(invalid, std::nullopt)) << invalid;
        EXPECT_FALSE(ProcessInspector::identity(invalid)) << invalid;
    }
}

// The stat file an inspection leaves open is read again on every rescan: it
// must show the process's changes, and nothing once the process is gone, even
// when its pid names a newcomer.
TEST(ProcessInspectorLive, TheRecordFileFollowsItsProcessUntilItIsReaped) {
    auto listener = ListenerProcess::start({});
    const pid_t pid = listener.pid();
    auto inspected = ProcessInspector::inspect(pid);
    ASSERT_TRUE(inspected.record && inspected.recordFile);
    // The record keeps the kernel's name as it is; only the identity carries the completed one.
    ASSERT_EQ(inspected.record->name, "lanternfig-test")  // the kernel keeps 15 bytes
        << "the record the identity was read with";

    listener.process.send("name web-worker");
    // The answer comes before the file is read again, so the new name is already in place and no
    // sleep is needed.
    ASSERT_EQ(listener.process.readLine(), "done");
    // Reads through one descriptor several times: each read must start at the beginning of the
    // file, or the second would find no whole record.
    for (int read = 0; read < 3; ++read) {
        auto again = ProcessInspector::statAgain(inspected.recordFile.get());
        ASSERT_TRUE(again) << "read " << read;
        EXPECT_EQ(again->name, "web-worker");
        EXPECT_EQ(again->startTicks, inspected.record->startTicks);
        EXPECT_EQ(again->pid, pid);
    }

    listener.process.closeInput();
    for (int i = 0; i < 500 && !ProcessInspector::stat(pid).value_or(ProcFiles::Stat{}).isZombie(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exit alone does not end the record. It lasts until the parent reaps the process, which
    // wait() does below.
    auto zombie = ProcessInspector::statAgain(inspected.recordFile.get());
    ASSERT_TRUE(zombie) << "a zombie still has a record";
    EXPECT_TRUE(zombie->isZombie());

    listener.process.wait();
    EXPECT_FALSE(ProcessInspector::statAgain(inspected.recordFile.get()));
}

TEST(ProcessInspectorLiveAsRoot, TheRecordFileNeverDescribesANewcomerUnderItsPid) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process under a chosen pid";
    auto listener = ListenerProcess::start({});
    const pid_t pid = listener.pid();
    auto inspected = ProcessInspector::inspect(pid);
    ASSERT_TRUE(inspected.recordFile);
    // Reaping frees the pid for the newcomer, while the first process's file stays open in the
    // inspection result.
    listener.process.wait();

    ChildProcess::Options underTheSamePid;
    underTheSamePid.pid = pid;
    auto newcomer = ListenerProcess::start({}, helperPath(), underTheSamePid);
    ASSERT_EQ(newcomer.pid(), pid);
    // Shows that the pid can be read again, so the empty answer below comes from the open file
    // still belonging to the first process.
    ASSERT_TRUE(ProcessInspector::stat(pid)) << "the pid names the newcomer";
    EXPECT_FALSE(ProcessInspector::statAgain(inspected.recordFile.get())) << "the file never describes it";
}

// Uses pid 1 as a process of another user. Its stat record is readable by everyone, so name and
// start are known, while the links to its executable and working directory are refused. Those
// fields stay empty without the identity as a whole being lost or marked restricted.
TEST(ProcessInspectorLive, AnotherUsersProcessDegradesFieldByField) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may read every process";
    auto uid = ProcessInspector::userID(1);
    // Where pid 1 runs as this user, as it may in a container, its links could be readable and the
    // test would prove nothing.
    if (!uid || *uid == ::geteuid()) GTEST_SKIP() << "pid 1 is ours";
    auto identity = ProcessInspector::identity(1);
    ASSERT_TRUE(identity);
    EXPECT_FALSE(identity->restricted) << "its stat record is readable";
    EXPECT_TRUE(identity->startTime);
    EXPECT_TRUE(identity->startTicks);
    EXPECT_FALSE(identity->name.empty());
    EXPECT_FALSE(identity->executablePath) << "its executable link is not ours to read";
    EXPECT_FALSE(identity->workingDirectory);
    // Being another user's process must not make it look dead.
    EXPECT_TRUE(ProcessInspector::isAlive(1, identity->startTicks));
}

}  // namespace
}  // namespace lanternfig
