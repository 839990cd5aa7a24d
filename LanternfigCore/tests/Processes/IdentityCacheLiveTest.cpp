// Rescans of real listeners this test starts: what a kept identity shows after
// the process renames itself, execs another program or exits. The clock is
// the scan time the test passes, never a sleep.
#include "Processes/IdentityCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "Discovery/Discovery.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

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
