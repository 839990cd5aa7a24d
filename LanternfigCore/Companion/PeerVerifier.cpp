#include <cerrno>
#include <optional>
#include <utility>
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

// Why a /proc file of the caller could not be read, for the refusal: when
// the Companion itself has run out of descriptors, it says so, rather than
// blaming the caller.
PeerVerdict notInspected(pid_t pid, int error) {
    if (error == EMFILE || error == ENFILE) {
        return PeerVerdict::denied("the Companion has run out of file descriptors and cannot check the calling process (" +
                                   describe(pid) + ")");
    }
    return PeerVerdict::denied("the calling process could not be inspected (" + describe(pid) + ")");
}

// The namespace `kind` ("user", "mnt") of a process, by device and inode.
std::optional<std::pair<dev_t, ino_t>> namespaceOf(const std::string& process, const char* kind, int* error) {
    struct stat link {};
    if (::stat((process + "/ns/" + kind).c_str(), &link) != 0) {
        *error = errno;
        return std::nullopt;
    }
    return std::pair{link.st_dev, link.st_ino};
}

}  // namespace

PeerVerdict ExecutableVerifier::admitIfUnaltered(pid_t pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    // The start is read before the environment: a pid reused in between
    // then shows as another start at the second check.
    int error = 0;
    auto statText = tryReadProcFile((process + "/stat").c_str(), &error);
    auto stat = statText ? ProcFiles::parseStat(*statText) : std::nullopt;
    if (!stat) return notInspected(pid, error);
    // A process that is stopped can be changed at leisure before it runs
    // on (frozen in the loader, say); a traced one does what its tracer wants.
    if (stat->state == 'T' || stat->state == 't') {
        return PeerVerdict::denied("the calling process is stopped (" + describe(pid) + ")");
    }
    auto environment = tryReadFile((process + "/environ").c_str(), ReadLimit::procFile, &error);
    if (!environment) return notInspected(pid, error);
    std::string_view variable = loaderVariable(*environment);
    if (!variable.empty()) {
        return PeerVerdict::denied("the calling process was started with " + std::string(variable) +
                                   ", which loads other code into it (" + describe(pid) + ")");
    }
    auto status = tryReadProcFile((process + "/status").c_str(), &error);
    auto tracer = status ? ProcFiles::parseStatusTracerPid(*status) : std::nullopt;
    if (!tracer) return notInspected(pid, error);
    if (*tracer != 0) {
        return PeerVerdict::denied("the calling process is being traced by pid " + std::to_string(*tracer) + " (" +
                                   describe(pid) + ")");
    }
    return PeerVerdict::allowed(describe(pid), pid, stat->startTicks);
}

PeerVerdict ExecutableVerifier::sameNamespaces(pid_t pid) {
    // A sandbox runs its programs as the same user in namespaces of their
    // own; what they see as the allowed executable is not what we see.
    for (auto [kind, name] : {std::pair{"user", "user"}, std::pair{"mnt", "mount"}}) {
        int error = 0;
        auto ours = namespaceOf("/proc/self", kind, &error);
        auto theirs = namespaceOf("/proc/" + std::to_string(pid), kind, &error);
        if (!ours || !theirs) return notInspected(pid, error);
        if (*ours != *theirs) {
            return PeerVerdict::denied("the calling process runs in another " + std::string(name) + " namespace (" +
                                       describe(pid) + ")");
        }
    }
    return PeerVerdict::allowed(describe(pid), pid);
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
    for (std::string_view name : codeLoadingVariables) {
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
    if (PeerVerdict namespaces = sameNamespaces(peer->pid); namespaces.kind == PeerVerdict::Kind::denied) {
        return namespaces;
    }
    std::string exe = "/proc/" + std::to_string(peer->pid) + "/exe";
    struct stat caller {};
    if (::stat(exe.c_str(), &caller) != 0) {
        if (errno == EMFILE || errno == ENFILE) return notInspected(peer->pid, errno);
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
