#include "Companion/PeerVerifier.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/CompanionSockets.h"

namespace lanternfig {
namespace {

using testing::pathIn;
using testing::TemporaryFolder;

std::string thisCaller() { return testing::selfExecutable() + " pid " + std::to_string(::getpid()); }

TEST(ExecutableVerifier, TheCallerIsKnownByItsExecutableFileNotItsName) {
    TemporaryFolder folder;
    std::string self = testing::selfExecutable();
    std::filesystem::copy_file(self, pathIn(folder, "copy"));
    std::filesystem::create_symlink(self, pathIn(folder, "link"));
    const auto notTheApp = PeerVerdict::denied("the calling process is not the Lanternfig app (" + thisCaller() + ")");
    struct Case {
        const char* what;
        std::vector<std::string> allowed;
        PeerVerdict expected;
    } cases[] = {
        {"the caller's own file", {"/bin/true", self}, PeerVerdict::allowed(thisCaller())},
        {"a link to it", {pathIn(folder, "link")}, PeerVerdict::allowed(thisCaller())},
        {"a copy of it", {pathIn(folder, "copy")}, notTheApp},
        {"a missing file", {pathIn(folder, "missing")}, notTheApp},
        {"nothing allowed", {}, notTheApp},
    };
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd a(pair[0]), b(pair[1]);
    for (const auto& c : cases) {
        EXPECT_EQ(ExecutableVerifier(c.allowed).verify(a.get()), c.expected) << c.what;
    }
    EXPECT_EQ(ExecutableVerifier({self}).verify(-1), PeerVerdict::denied("could not identify the calling process"));
}

TEST(ExecutableVerifier, LoaderVariablesAreFoundAsWholeNames) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view environment;
        std::string_view expected;
    } cases[] = {
        {"HOME=/root\0PATH=/bin\0"sv, ""},
        {"HOME=/root\0LD_PRELOAD=/tmp/x.so\0"sv, "LD_PRELOAD"},
        {"LD_AUDIT=/tmp/a.so"sv, "LD_AUDIT"},
        {"LD_PRELOAD=\0"sv, "LD_PRELOAD"},
        {"LD_PRELOADED=1\0XLD_PRELOAD=1\0LD_AUDITOR=1\0LD_PRELOAD\0"sv, ""},
        {"LD_LIBRARY_PATH=/tmp\0LD_BIND_NOW=1\0"sv, ""},
        {""sv, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExecutableVerifier::loaderVariable(c.environment), c.expected) << c.environment;
    }
}

TEST(ExecutableVerifier, TheSecondCheckWantsTheSameProcess) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd a(pair[0]), b(pair[1]);
    ExecutableVerifier verifier({testing::selfExecutable()});
    PeerVerdict first = verifier.verify(a.get());
    ASSERT_EQ(first, PeerVerdict::allowed(thisCaller()));
    EXPECT_EQ(first.pid, ::getpid());
    EXPECT_GT(first.startTicks, 0u);
    EXPECT_EQ(verifier.verifyAgain(a.get(), first), first);

    PeerVerdict other = first;
    other.startTicks += 1;  // the pid once belonged to a process that has ended
    EXPECT_EQ(verifier.verifyAgain(a.get(), other),
              PeerVerdict::denied("the calling process ended before its request was read (pid " +
                                  std::to_string(::getpid()) + ")"));
    // A check that fails outright says why, whatever was seen first.
    EXPECT_EQ(ExecutableVerifier({}).verifyAgain(a.get(), first),
              PeerVerdict::denied("the calling process is not the Lanternfig app (" + thisCaller() + ")"));
}

TEST(ExecutableVerifier, TheAppsOwnProgramsAreAllowed) {
    auto allowed = ExecutableVerifier::lanternfigApp().allowedExecutables();
    std::string built = std::string(LANTERNFIG_BIN_DIR);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), built + "/lanternfig-app"), allowed.end());
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), built + "/lanternfig"), allowed.end());
    for (const auto& path : allowed) {
        bool appTestsOfTheBuildTree = path == built + "/lanternfig-app-tests";
        EXPECT_TRUE(path.ends_with("/lanternfig-app") || path.ends_with("/lanternfig") || appTestsOfTheBuildTree)
            << path;
    }
}

TEST(ExecutableVerifier, ACallerOfAnotherUserIsDenied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as another user";
    TemporaryFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    std::string path = pathIn(folder, "s");
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls between fork and _exit.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        char byte;
        ::_exit(::read(fd, &byte, 1) == 0 ? 0 : 1);  // until the test hangs up
    }
    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(connection);
    PeerVerdict verdict = ExecutableVerifier({testing::selfExecutable()}).verify(connection.get());
    connection.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(verdict, PeerVerdict::denied("the calling process belongs to another user (" + testing::selfExecutable() +
                                           " pid " + std::to_string(child) + " uid 65534)"));
}

}  // namespace
}  // namespace lanternfig
