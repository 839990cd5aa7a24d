// The window channel in this process, with the real socket.
#include "WindowChannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;

// Runs this thread's events until `done` holds or `ms` pass.
bool runEventsUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met during the last pass counts even when the time has run
    // out.
    return done();
}

// Connects and sends one request without running any events. The kernel completes a Unix stream
// connection as soon as the listener's queue has room, so caller and listener can share a thread.
// With a full queue the non-blocking connect fails at once instead of hanging, and the result is
// empty.
UniqueFd askWithoutWaiting(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct starts zeroed and the last byte is left alone, so the path stays terminated; a
    // longer one would be cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    if (::send(fd.get(), "show\n", 5, MSG_NOSIGNAL) != 5) return {};
    return fd;
}

// No answer yet, a hang-up and an error all come back as an empty string, so callers can poll it.
std::string answerOn(int fd) {
    char buffer[16];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(WindowChannel, OutOfDescriptorsItPausesAndThenAnswers) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / "lanternfig/companion-window.sock";
    WindowChannel channel;
    ASSERT_TRUE(channel.listen(path));
    int shown = 0;
    QObject::connect(&channel, &WindowChannel::showRequested, [&] { ++shown; });

    // Must come before the descriptors run out, since the caller's socket needs one itself. No
    // events have run yet, so the connection is still waiting in the listener's queue.
    UniqueFd caller = askWithoutWaiting(path);
    ASSERT_TRUE(caller) << std::strerror(errno);

    // Use up every descriptor this process may have, with a limit lowered
    // for the purpose so that takes a moment only.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // Lowers the soft limit alone; with the hard limit unchanged, the original can be put back
    // without privilege.
    lowered.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<UniqueFd> fillers;
    for (;;) {
        UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!fd) break;
        fillers.push_back(std::move(fd));
    }
    // Read before anything else can overwrite errno, but asserted after the limit is restored: a
    // failed ASSERT returns at once and would leave 512 in force for later tests in this process.
    const bool exhausted = errno == EMFILE;
    // The condition is never true, so this runs events for the full 300 ms.
    runEventsUntil([] { return false; }, 300);
    EXPECT_EQ(shown, 0) << "nothing could be accepted meanwhile";
    EXPECT_TRUE(fs::exists(path)) << "the listener and its socket file outlive the shortage";

    fillers.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_TRUE(exhausted);
    // Either sign ends the wait, but the count is checked right after, so the signal must have
    // been emitted by the time the answer can be read.
    EXPECT_TRUE(runEventsUntil([&] { return !answerOn(caller.get()).empty() || shown > 0; }, 5000));
    EXPECT_EQ(shown, 1);

    channel.close();
    EXPECT_FALSE(fs::exists(path));
}

TEST(WindowChannel, AnswersEveryShowAndHangsUpOnAnythingElse) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / "lanternfig/companion-window.sock";
    WindowChannel channel;
    ASSERT_TRUE(channel.listen(path));
    int shown = 0;
    QObject::connect(&channel, &WindowChannel::showRequested, [&] { ++shown; });

    std::vector<UniqueFd> idle;
    // No events run in this loop, so the listener's queue has to hold all of these connections at
    // once. The callers' ends stay open in `idle`, so the count of 0 below can't come from callers
    // hanging up.
    for (int i = 0; i < 3 * WindowChannel::maxConnections; ++i) {
        UniqueFd fd = askWithoutWaiting(path);
        ASSERT_TRUE(fd);
        idle.push_back(std::move(fd));
    }
    runEventsUntil([&] { return shown == 3 * WindowChannel::maxConnections; }, 5000);
    EXPECT_EQ(shown, 3 * WindowChannel::maxConnections) << "each request is answered as it arrives";
    EXPECT_EQ(channel.connectionCount(), 0);

    // The first two cases send bytes that are no request; the third sends nothing, so there the
    // hang-up has to come from the idle timeout.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {{"another word", "hide\n"}, {"a line without end", std::string(100, 'x')}, {"silence", ""}};
    for (const auto& c : cases) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        if (!c.bytes.empty()) ASSERT_GT(::send(fd.get(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), 0);
        char byte;
        // recv gives 0 once the other end has closed; -1, as when nothing has arrived yet, keeps
        // the loop polling.
        bool hungUp = runEventsUntil([&] { return ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0; },
                                     static_cast<int>(WindowChannel::idleTimeout.count()) + 3000);
        EXPECT_TRUE(hungUp) << c.what;
    }
    EXPECT_EQ(shown, 3 * WindowChannel::maxConnections) << "only \"show\" shows the window";
    EXPECT_EQ(channel.connectionCount(), 0);
}

}  // namespace
}  // namespace lanternfig
