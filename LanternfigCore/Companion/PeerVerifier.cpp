#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Companion/PeerVerifier.h"
#include "Companion/UnixSocket.h"

#ifndef LANTERNFIG_INSTALL_BIN_DIR
#define LANTERNFIG_INSTALL_BIN_DIR "/usr/local/bin"
#endif
#ifndef LANTERNFIG_BUILD_BIN_DIR
#define LANTERNFIG_BUILD_BIN_DIR ""
#endif

namespace lanternfig {

namespace {

std::string executablePath(pid_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0) return "?";
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string describe(pid_t pid) { return executablePath(pid) + " pid " + std::to_string(pid); }

}  // namespace

ExecutableVerifier ExecutableVerifier::lanternfigApp() {
    std::vector<std::string> paths;
    for (std::string folder : {std::string(LANTERNFIG_INSTALL_BIN_DIR), std::string(LANTERNFIG_BUILD_BIN_DIR)}) {
        if (folder.empty()) continue;
        paths.push_back(folder + "/lanternfig-app");
        paths.push_back(folder + "/lanternfig");
    }
    // The application's test program runs the application's own stop flow
    // against a real Companion. It is admitted only from the build tree, whose
    // programs are all equally trusted: whoever can replace one can replace
    // lanternfig-app beside it. Nothing installed admits it.
    std::string built(LANTERNFIG_BUILD_BIN_DIR);
    if (!built.empty()) paths.push_back(built + "/lanternfig-app-tests");
    return ExecutableVerifier(std::move(paths));
}

PeerVerdict ExecutableVerifier::verify(int socket) const {
    auto peer = UnixSocket::peerCredentials(socket);
    if (!peer || peer->pid <= 0) return PeerVerdict::denied("could not identify the calling process");
    if (peer->uid != ::geteuid()) {
        return PeerVerdict::denied("the calling process belongs to another user (" + describe(peer->pid) + " uid " +
                                   std::to_string(peer->uid) + ")");
    }
    std::string exe = "/proc/" + std::to_string(peer->pid) + "/exe";
    struct stat caller {};
    if (::stat(exe.c_str(), &caller) != 0) {
        return PeerVerdict::denied("the calling process has no readable executable (pid " +
                                   std::to_string(peer->pid) + ")");
    }
    for (const auto& allowed : allowedExecutables_) {
        struct stat candidate {};
        if (::stat(allowed.c_str(), &candidate) == 0 && candidate.st_dev == caller.st_dev &&
            candidate.st_ino == caller.st_ino) {
            return PeerVerdict::allowed(describe(peer->pid));
        }
    }
    return PeerVerdict::denied("the calling process is not the Lanternfig app (" + describe(peer->pid) + ")");
}

}  // namespace lanternfig
