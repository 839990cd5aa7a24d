#include <cerrno>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Companion/PeerVerifier.h"
#include "Companion/UnixSocket.h"
#include "Processes/ProcFiles.h"
#include "Support/FileReading.h"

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

std::optional<std::uint64_t> startTicksOf(pid_t pid) {
    auto text = tryReadProcFile(("/proc/" + std::to_string(pid) + "/stat").c_str());
    if (!text) return std::nullopt;
    auto stat = ProcFiles::parseStat(*text);
    if (!stat) return std::nullopt;
    return stat->startTicks;
}

}  // namespace

PeerVerdict ExecutableVerifier::admitIfUnaltered(pid_t pid) {
    // The start is read before the environment: a pid reused in between
    // then shows as another start at the second check.
    auto start = startTicksOf(pid);
    int error = 0;
    auto environment = tryReadFile(("/proc/" + std::to_string(pid) + "/environ").c_str(), ReadLimit::procFile, &error);
    if (!start || !environment) {
        return PeerVerdict::denied("the calling process could not be inspected (" + describe(pid) + ")");
    }
    std::string_view variable = loaderVariable(*environment);
    if (!variable.empty()) {
        return PeerVerdict::denied("the calling process was started with " + std::string(variable) +
                                   ", which loads other code into it (" + describe(pid) + ")");
    }
    // A tracer can make the process do anything, and the tray application
    // lets itself be attached to while it talks to the Companion.
    auto status = tryReadProcFile(("/proc/" + std::to_string(pid) + "/status").c_str());
    auto tracer = status ? ProcFiles::parseStatusTracerPid(*status) : std::nullopt;
    if (!tracer) return PeerVerdict::denied("the calling process could not be inspected (" + describe(pid) + ")");
    if (*tracer != 0) {
        return PeerVerdict::denied("the calling process is being traced by pid " + std::to_string(*tracer) + " (" +
                                   describe(pid) + ")");
    }
    return PeerVerdict::allowed(describe(pid), pid, *start);
}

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

std::string_view ExecutableVerifier::loaderVariable(std::string_view environment) {
    for (std::string_view name : {"LD_PRELOAD", "LD_AUDIT"}) {
        std::size_t at = 0;
        while (at < environment.size()) {
            std::size_t end = environment.find('\0', at);
            if (end == std::string_view::npos) end = environment.size();
            std::string_view entry = environment.substr(at, end - at);
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return name;
            at = end + 1;
        }
    }
    return {};
}

PeerVerdict ExecutableVerifier::verifyAgain(int socket, const PeerVerdict& first) const {
    PeerVerdict now = verify(socket);
    if (now.kind == PeerVerdict::Kind::allowed && (now.pid != first.pid || now.startTicks != first.startTicks)) {
        return PeerVerdict::denied("the calling process ended before its request was read (pid " +
                                   std::to_string(first.pid) + ")");
    }
    return now;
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
            return admitIfUnaltered(peer->pid);
        }
    }
    return PeerVerdict::denied("the calling process is not the Lanternfig app (" + describe(peer->pid) + ")");
}

}  // namespace lanternfig
