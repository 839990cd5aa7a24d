/*
 * Checks how ExecutableVerifier decides whether the process at the other end of a Unix socket is
 * one of the allowed programs. For the simple cases the test calls itself through a socket pair;
 * for stopped, namespaced or foreign-user callers it forks a child that connects and stays blocked
 * until the test hangs up. The child must still be alive when the verdict is taken, and its
 * connection must be closed before it is waited for, or both sides would wait for each other.
 * Verdicts are compared by their full text, which names the caller's path and pid.
 */
#include "Companion/PeerVerifier.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <gtest/gtest.h>
#include <csignal>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/CompanionSockets.h"
#include "testing/NoDescriptorsLeft.h"

namespace lanternfig {
namespace {

using testing::pathIn;
using testing::TemporaryFolder;

// The way a verdict describes its caller: the executable path, " pid " and the number.
std::string thisCaller() { return testing::selfExecutable() + " pid " + std::to_string(::getpid()); }

TEST(ExecutableVerifier, TheCallerIsKnownByItsExecutableFileNotItsName) {
    TemporaryFolder folder;
    std::string self = testing::selfExecutable();
    // The copy has the same bytes but is a different file, while the symbolic link leads back to
    // the very same file. Only the second may pass, so neither content nor name decides.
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
    // This process holds both ends, so the peer the kernel reports for `a` is the test itself.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd a(pair[0]), b(pair[1]);
    for (const auto& c : cases) {
        EXPECT_EQ(ExecutableVerifier(c.allowed).verify(a.get()), c.expected) << c.what;
    }
    // A descriptor without a peer gives its own reason, so failing to identify a caller is not
    // confused with recognising a wrong one.
    EXPECT_EQ(ExecutableVerifier({self}).verify(-1), PeerVerdict::denied("could not identify the calling process"));

    // The same file under another path: Qt would look for plugins beside
    // that path. A hard link must be on the executable's own file system.
    const std::string hardLink = self + "-link-" + std::to_string(::getpid());
    // Taking the error as a value keeps a refused link from throwing; the case is then noted and
    // left out, as it depends on the file system.
    std::error_code error;
    std::filesystem::create_hard_link(self, hardLink, error);
    if (error) {
        std::printf("note: the hard-link case not run: %s\n", error.message().c_str());
        return;
    }
    PeerVerdict verdict = ExecutableVerifier({hardLink}).verify(a.get());
    // The link lies beside the real program, so it is removed as soon as the verdict is known,
    // before anything is compared.
    std::filesystem::remove(hardLink);
    EXPECT_EQ(verdict, PeerVerdict::denied("the calling process runs " + hardLink +
                                           " through a link at another path, beside which it loads plugins (" +
                                           thisCaller() + ")"));
}

TEST(ExecutableVerifier, LoaderVariablesAreFoundAsWholeNames) {
    using namespace std::string_view_literals;
    // The block has the form NAME=value with a NUL after each entry, and the `sv` suffix keeps
    // those NULs, where a plain C string would end at the first. An empty `expected` means nothing
    // was found. A set but empty LD_PRELOAD counts, while LD_PRELOADED, XLD_PRELOAD and an entry
    // without "=" do not.
    struct Case {
        std::string_view environment;
        std::string_view expected;
    } cases[] = {
        {"HOME=/root\0PATH=/bin\0"sv, ""},
        {"HOME=/root\0LD_PRELOAD=/tmp/x.so\0"sv, "LD_PRELOAD"},
        {"LD_AUDIT=/tmp/a.so"sv, "LD_AUDIT"},
        {"LD_PRELOAD=\0"sv, "LD_PRELOAD"},
        {"LD_PRELOADED=1\0XLD_PRELOAD=1\0LD_AUDITOR=1\0LD_PRELOAD\0"sv, ""},
        {"LD_BIND_NOW=1\0LANG=C\0QT_QPA_PLATFORM=xcb\0QT_PLUGIN_PATHS=x\0"sv, ""},
        {"LD_LIBRARY_PATH=/tmp\0LD_BIND_NOW=1\0"sv, "LD_LIBRARY_PATH"},
        {"GCONV_PATH=/tmp\0"sv, "GCONV_PATH"},
        {"QT_PLUGIN_PATH=/tmp\0"sv, "QT_PLUGIN_PATH"},
        {"QT_QPA_PLATFORM_PLUGIN_PATH=/tmp\0"sv, "QT_QPA_PLATFORM_PLUGIN_PATH"},
        {"QT_QPA_GENERIC_PLUGINS=evdevmouse\0"sv, "QT_QPA_GENERIC_PLUGINS"},
        {"QML2_IMPORT_PATH=/tmp\0"sv, "QML2_IMPORT_PATH"},
        {"QML_IMPORT_PATH=/tmp\0"sv, "QML_IMPORT_PATH"},
        {"QML_IMPORT_PATH=/a\0LD_PRELOAD=/b.so\0"sv, "LD_PRELOAD"},
        // OpenSSL reads its configuration, which may load a provider module.
        {"OPENSSL_CONF=/tmp/x.cnf\0"sv, "OPENSSL_CONF"},
        {"OPENSSL_MODULES=/tmp\0"sv, "OPENSSL_MODULES"},
        {"GIO_EXTRA_MODULES=/tmp\0"sv, "GIO_EXTRA_MODULES"},
        // Graphics drivers load only under a GPU scene graph.
        {"LIBGL_DRIVERS_PATH=/tmp\0"sv, ""},
        {"LIBGL_DRIVERS_PATH=/tmp\0QT_QUICK_BACKEND=software\0QSG_RHI_BACKEND=opengl\0"sv, ""},
        {"LIBGL_DRIVERS_PATH=/tmp\0QT_QUICK_BACKEND=opengl\0"sv, "LIBGL_DRIVERS_PATH"},
        {"QSG_RHI_BACKEND=vulkan\0VK_ICD_FILENAMES=/tmp/icd.json\0"sv, "VK_ICD_FILENAMES"},
        // A name picks installed code; a path picks the caller's.
        {"QT_QPA_PLATFORM=offscreen\0__GLX_VENDOR_LIBRARY_NAME=nvidia\0GTK_MODULES=gail:atk-bridge\0"sv, ""},
        {"__GLX_VENDOR_LIBRARY_NAME=../../tmp/x\0"sv, "__GLX_VENDOR_LIBRARY_NAME"},
        {"GTK_MODULES=gail:/tmp/x.so\0"sv, "GTK_MODULES"},
        {""sv, ""},
    };
    // When several names are present, their place in the block does not decide: QML_IMPORT_PATH
    // stands before LD_PRELOAD in one row, yet LD_PRELOAD is reported. The driver variables depend
    // on a second one, which may come before or after them, and QT_QUICK_BACKEND=software
    // outweighs QSG_RHI_BACKEND=opengl.
    for (const auto& c : cases) {
        EXPECT_EQ(ExecutableVerifier::loaderVariable(c.environment), c.expected) << c.environment;
    }
}

TEST(ExecutableVerifier, QtOptionsThatLoadPluginsAreFoundAfterTheProgramsName) {
    using namespace std::string_view_literals;
    // Arguments are NUL-separated with the program's name first, and that name is skipped even if
    // it reads "-platform". An option with an attached value is returned whole, and a missing
    // final NUL does not hide the last one. "3000" is a literal of its own because "\03000" would
    // be read as an octal escape.
    struct Case {
        std::string_view commandLine;
        std::string_view expected;
    } cases[] = {
        {"lanternfig-app\0"sv, ""},
        {"lanternfig\0stop\0--yes\0" "3000\0"sv, ""},
        {"lanternfig-app\0-platformpluginpath\0/tmp/p\0"sv, "-platformpluginpath"},
        {"lanternfig-app\0-platform\0evil\0"sv, "-platform"},
        {"lanternfig-app\0--platform\0evil\0"sv, "--platform"},
        {"lanternfig-app\0-plugin\0evdevmouse\0"sv, "-plugin"},
        {"lanternfig-app\0-platformtheme\0gtk3\0"sv, "-platformtheme"},
        {"lanternfig-app\0-qmljsdebugger=port:3768\0"sv, "-qmljsdebugger=port:3768"},
        // Only whole options: a value or a longer word is not one.
        {"-platform\0"sv, ""},
        {"lanternfig\0open\0-platforms\0-pluginx\0"sv, ""},
        {"lanternfig-app\0-platform"sv, "-platform"},
        {""sv, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExecutableVerifier::loaderOption(c.commandLine), c.expected) << c.commandLine;
    }
}

TEST(ExecutableVerifier, TheSecondCheckWantsTheSameProcess) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd a(pair[0]), b(pair[1]);
    ExecutableVerifier verifier({testing::selfExecutable()});
    PeerVerdict first = verifier.verify(a.get());
    ASSERT_EQ(first, PeerVerdict::allowed(thisCaller()));
    // The comparison above is with a verdict made from text alone, so the pid and start time need
    // checks of their own. The second check relies on both.
    EXPECT_EQ(first.pid, ::getpid());
    EXPECT_GT(first.startTicks, 0u);
    // Nothing has changed in between, so the repeated check returns the same verdict.
    EXPECT_EQ(verifier.verifyAgain(a.get(), first), first);

    PeerVerdict other = first;
    // A pid can be given to a new process, but the start time then differs. One tick is enough to
    // make the second check refuse.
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
    // The build directory is compiled in, so the two programs are expected exactly where this
    // build puts them.
    std::string built = std::string(LANTERNFIG_BIN_DIR);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), built + "/lanternfig-app"), allowed.end());
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), built + "/lanternfig"), allowed.end());
    for (const auto& path : allowed) {
        // The app's test program is accepted on the list only under its full path in the build
        // directory; anywhere else the name would fail the check below.
        bool appTestsOfTheBuildTree = path == built + "/lanternfig-app-tests";
        EXPECT_TRUE(path.ends_with("/lanternfig-app") || path.ends_with("/lanternfig") || appTestsOfTheBuildTree)
            << path;
    }
}

// A child of this process (so this program) that prepares itself with
// `prepare` (plain system calls only; false ends it), connects to a socket of
// this test, optionally stops itself, and waits for the test to hang up. The
// verdict is the real verifier's on that connection.
PeerVerdict verdictOnChild(bool (*prepare)(), bool stopItself, pid_t* childPid) {
    TemporaryFolder folder;
    std::string path = pathIn(folder, "s");
    // Listening before the fork means that the child's connect cannot come too early. The address
    // is also filled in beforehand, which leaves the child with system calls only.
    UniqueFd listener = UnixSocket::listen(path, 1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    pid_t child = ::fork();
    if (child < 0) return PeerVerdict::denied("fork failed");
    if (child == 0) {
        // Status 3 is reserved for a failed preparation, so the parent can tell it from a failed
        // connect, which exits with 1.
        if (!prepare()) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        if (stopItself) ::raise(SIGSTOP);
        // read blocks while the connection is open and returns 0 once the other end closes, which
        // keeps the child alive for as long as it is examined.
        char byte;
        ::_exit(::read(fd, &byte, 1) == 0 ? 0 : 1);  // until the test hangs up
    }
    *childPid = child;
    // Waits for a connection for up to 30 seconds before accepting. A child that ended in
    // `prepare` never connects, and a bare accept would block for good.
    pollfd ready{listener.get(), POLLIN, 0};
    int status = 0;
    if (::poll(&ready, 1, 30'000) != 1) {
        ::waitpid(child, &status, 0);
        // Status 3 becomes "could not prepare", the text by which the calling test recognises a
        // case that this machine does not permit.
        return PeerVerdict::denied(WIFEXITED(status) && WEXITSTATUS(status) == 3 ? "could not prepare" : "no caller");
    }
    // On every way out, a throwing verifier included, the child runs again
    // and sees the test hang up, so it ends and is reaped.
    struct Resumed {
        pid_t child;
        UniqueFd connection;
        ~Resumed() {
            ::kill(child, SIGCONT);
            // Has to come before the waitpid: the child sits in read until this end closes, so the
            // other order would never return.
            connection.reset();
            int status = 0;
            ::waitpid(child, &status, 0);
        }
    } held{child, UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC))};
    // WUNTRACED lets waitpid return when the child stops, not just when it ends. Without this wait
    // the verifier could look before SIGSTOP took effect and see a running process.
    if (stopItself) ::waitpid(child, &status, WUNTRACED);  // stopped now
    // The verdict is formed before `held` is destroyed, so the child is still connected, and still
    // stopped if asked, while it is examined.
    return ExecutableVerifier({testing::selfExecutable()}).verify(held.connection.get());
}

bool unchanged() { return true; }
// The new user namespace is created first and gives the child the rights it needs for the mount
// namespace, so this can work without root where user namespaces are open. The variant below needs
// those rights already.
bool inOwnUserAndMountNamespaces() { return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0; }
bool inOwnMountNamespace() { return ::unshare(CLONE_NEWNS) == 0; }

TEST(ExecutableVerifier, StoppedCallersAndCallersInOtherNamespacesAreDenied) {
    const std::string self = testing::selfExecutable();
    // All callers run the same allowed executable, so a denial can come only from their state. The
    // child with both new namespaces must be refused for the user namespace, which shows that this
    // reason is given before the mount namespace.
    struct Case {
        const char* what;
        bool (*prepare)();
        bool stop;
        std::string reason;  // empty: allowed
    } cases[] = {
        {"an ordinary caller", unchanged, false, ""},
        {"a stopped caller", unchanged, true, "the calling process is stopped"},
        {"another user and mount namespace", inOwnUserAndMountNamespaces, false,
         "the calling process runs in another user namespace"},
        {"another mount namespace", inOwnMountNamespace, false, "the calling process runs in another mount namespace"},
    };
    for (const auto& c : cases) {
        pid_t child = 0;
        PeerVerdict verdict = verdictOnChild(c.prepare, c.stop, &child);
        if (verdict == PeerVerdict::denied("could not prepare")) {
            // Namespaces need root, or user namespaces open to everyone.
            std::printf("note: case \"%s\" not run: this machine does not let the test make the namespaces\n", c.what);
            continue;
        }
        const std::string who = " (" + self + " pid " + std::to_string(child) + ")";
        EXPECT_EQ(verdict, c.reason.empty() ? PeerVerdict::allowed(self + " pid " + std::to_string(child))
                                            : PeerVerdict::denied(c.reason + who))
            << c.what;
    }
}

TEST(ExecutableVerifier, RunningOutOfDescriptorsIsSaidAsSuch) {
    if (!testing::NoDescriptorsLeft::available()) {
        GTEST_SKIP() << "not under the sanitizers: they need the file descriptors this test exhausts";
    }
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd a(pair[0]), b(pair[1]);
    // Kept outside the inner scope so that the verdict is compared only after `exhausted` is gone.
    std::optional<PeerVerdict> verdict;
    {
        testing::NoDescriptorsLeft exhausted(a.get());
        ASSERT_TRUE(exhausted.inForce());
        verdict = ExecutableVerifier({testing::selfExecutable()}).verify(a.get());
    }
    // The caller is still named here, so its path and pid are known even though the check cannot
    // be finished.
    EXPECT_EQ(verdict, PeerVerdict::denied("the Companion has run out of file descriptors and cannot check the "
                                           "calling process (" + thisCaller() + ")"));
}

TEST(ExecutableVerifier, ACallerOfAnotherUserIsDenied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as another user";
    TemporaryFolder folder;
    // The child gives up root before it connects, so it needs permission to pass through the
    // folder and to write to the socket. The socket gets its own chmod after bind, because bind
    // creates it under the umask.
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
    // The group ids are changed before the user ids: once the process is no longer root it may not
    // change its groups. The child runs the allowed executable, so its user is the only thing that
    // sets it apart.
    if (child == 0) {
        // Only plain system calls between fork and _exit.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        char byte;
        ::_exit(::read(fd, &byte, 1) == 0 ? 0 : 1);  // until the test hangs up
    }
    // Blocks until the child has connected; the kernel has by then recorded uid 65534 as the peer.
    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(connection);
    PeerVerdict verdict = ExecutableVerifier({testing::selfExecutable()}).verify(connection.get());
    // Ends the child's read and so lets it exit; waiting for it first would hang.
    connection.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(verdict, PeerVerdict::denied("the calling process belongs to another user (" + testing::selfExecutable() +
                                           " pid " + std::to_string(child) + " uid 65534)"));
}

}  // namespace
}  // namespace lanternfig
