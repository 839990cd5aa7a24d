// Rescans of real listeners this test starts: what a kept identity shows after
// the process renames itself, execs another program or exits. The clock is
// the scan time the test passes, never a sleep.
#include "Processes/IdentityCache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "Discovery/Discovery.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::ChildProcess;
using testing::ListenerProcess;
namespace fs = std::filesystem;

const Timestamp liveStart = Timestamp::fromSeconds(1700000000);

std::string listenerProgram() { return testing::binDir() + "/lanternfig-test-listener"; }

// This test's own server on `port`; other tests' listeners come and go meanwhile.
std::optional<Server> ownServerOn(std::uint16_t port, IdentityCache& cache, Timestamp now) {
    for (auto& server : Discovery::scanWith(now, cache)) {
        if (server.endpoint.port == port) return server;
    }
    return std::nullopt;
}

void expectAnswer(ListenerProcess& listener, const std::string& line, const std::string& answer) {
    listener.process.send(line);
    for (auto read = listener.process.readLine(); read; read = listener.process.readLine()) {
        if (*read == answer) return;
    }
    FAIL() << "no \"" << answer << "\" after \"" << line << "\"";
}

TEST(IdentityCacheLive, ANewTitleShowsOnTheNextScan) {
    IdentityCache cache;
    auto listener = ListenerProcess::start({});
    auto before = ownServerOn(listener.port(), cache, liveStart);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->process.name, "lanternfig-test-listener");

    expectAnswer(listener, "name web-worker", "done");
    auto after = ownServerOn(listener.port(), cache, liveStart + 1);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->process.name, "web-worker");
    EXPECT_EQ(after->process.pid, listener.pid());
}

TEST(IdentityCacheLive, AnotherProgramAfterExecShowsWithinTheBound) {
    // A copy under the same file name keeps the kernel's name of the process,
    // so only the bound brings the new executable to light.
    testing::TemporaryFolder folder;
    const fs::path copy = fs::path(folder.path()) / "lanternfig-test-listener";
    fs::copy_file(listenerProgram(), copy);
    fs::permissions(copy, fs::perms::owner_all);

    IdentityCache cache;
    auto listener = ListenerProcess::start({});
    auto before = ownServerOn(listener.port(), cache, liveStart);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->process.executablePath, listenerProgram());

    // The listening socket stays open across exec; the new program opens none.
    expectAnswer(listener, "exec " + copy.string() + " --count 0", "ready");
    const auto reads = cache.statistics().wholeReads;
    auto kept = ownServerOn(listener.port(), cache, liveStart + IdentityCache::rereadAfter - 0.1);
    ASSERT_TRUE(kept) << "the socket survived exec";
    EXPECT_EQ(kept->process.executablePath, listenerProgram()) << "name, liveStart time and sockets are unchanged";
    EXPECT_EQ(kept->id, before->id);

    auto after = ownServerOn(listener.port(), cache, liveStart + IdentityCache::rereadAfter);
    ASSERT_TRUE(after);
    EXPECT_GT(cache.statistics().wholeReads, reads);
    EXPECT_EQ(after->process.executablePath, copy.string());
    EXPECT_EQ(after->process.commandLine, (std::vector<std::string>{copy.string(), "--count", "0"}));
    EXPECT_EQ(after->process.startTime, before->process.startTime);
    EXPECT_NE(after->id, before->id) << "the id names the executable";
}

// The stat files the cache keeps open for `pid`: the identities it keeps.
int openRecordFilesOf(pid_t pid) {
    const std::string record = "/proc/" + std::to_string(pid) + "/stat";
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == record) ++count;
    }
    return count;
}

TEST(IdentityCacheLiveAsRoot, APidThatNamesANewcomerIsReadAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process under a chosen pid";
    IdentityCache cache;
    auto first = ListenerProcess::start({});
    const pid_t pid = first.pid();
    const std::uint16_t port = first.port();
    auto before = ownServerOn(port, cache, liveStart);
    ASSERT_TRUE(before);
    ASSERT_TRUE(ownServerOn(port, cache, liveStart + 1));
    EXPECT_EQ(openRecordFilesOf(pid), 1) << "its identity is kept";
    first.process.wait();

    // Same program, same name, same socket (port and address): only the
    // start and the arguments tell them apart.
    ChildProcess::Options underTheSamePid;
    underTheSamePid.pid = pid;
    auto newcomer =
        ListenerProcess::start({"--port", std::to_string(port), "--count", "1"}, listenerProgram(), underTheSamePid);
    ASSERT_EQ(newcomer.pid(), pid);
    ASSERT_EQ(newcomer.port(), port);
    auto after = ownServerOn(port, cache, liveStart + 2);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->process.pid, pid);
    EXPECT_EQ(after->process.commandLine,
              (std::vector<std::string>{listenerProgram(), "--port", std::to_string(port), "--count", "1"}));
    EXPECT_EQ(after->process.startTicks, ProcessInspector::startTicks(pid));
    EXPECT_EQ(openRecordFilesOf(pid), 1) << "the first process's file was closed, the newcomer's kept";
}

TEST(IdentityCacheLive, NoFileIsKeptOpenForAProcessThatOwnsNothing) {
    IdentityCache cache;
    auto stays = ListenerProcess::start({});
    auto leaves = ListenerProcess::start({"--handover"});
    auto exits = ListenerProcess::start({});
    ASSERT_TRUE(ownServerOn(exits.port(), cache, liveStart));
    for (pid_t pid : {stays.pid(), exits.pid(), pid_t(leaves.children.at(0))}) {
        EXPECT_EQ(openRecordFilesOf(pid), 1) << pid;
    }
    EXPECT_EQ(openRecordFilesOf(leaves.pid()), 0) << "it handed its socket to its worker";

    const pid_t exited = exits.pid();
    exits.process.wait();
    leaves.process.wait();  // its worker ends with it
    ASSERT_TRUE(ownServerOn(stays.port(), cache, liveStart + 1));
    EXPECT_EQ(openRecordFilesOf(stays.pid()), 1);
    EXPECT_EQ(openRecordFilesOf(exited), 0);
    EXPECT_EQ(openRecordFilesOf(pid_t(leaves.children.at(0))), 0);
}

TEST(IdentityCacheLive, AnExitedProcessIsGoneOnTheNextScan) {
    IdentityCache cache;
    auto listener = ListenerProcess::start({});
    const std::uint16_t port = listener.port();
    ASSERT_TRUE(ownServerOn(port, cache, liveStart));
    ASSERT_TRUE(ownServerOn(port, cache, liveStart + 1));

    listener.process.wait();  // it exits when its input closes, and is reaped
    EXPECT_FALSE(ownServerOn(port, cache, liveStart + 2));
}

}  // namespace
}  // namespace lanternfig
