#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Companion/PeerVerifier.h"
#include "Companion/CallerRule.h"
#include "Companion/UnixSocket.h"
#include "Processes/ProcFiles.h"
#include "Processes/RunningProgram.h"
#include "Support/FileReading.h"

#ifndef LANTERNFIG_INSTALL_BIN_DIR
#define LANTERNFIG_INSTALL_BIN_DIR "/usr/local/bin"
#endif
#ifndef LANTERNFIG_BUILD_BIN_DIR
#define LANTERNFIG_BUILD_BIN_DIR ""
#endif

namespace lanternfig {

namespace {

constexpr std::string_view checker = "the Companion";

using CallerRule::describe;

PeerVerdict notInspected(pid_t pid, int error) { return CallerRule::notInspected(pid, error, checker); }

// The text of a /proc/PID/exe link, as the kernel wrote it.
std::optional<std::string> executableLink(pid_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    return tryReadLink(AT_FDCWD, link.c_str());
}

// The path a program started from `path` shows in /proc/PID/exe: links resolved.
std::optional<std::string> resolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// The value of the entry `name` in NUL-separated NAME=VALUE entries; the
// first one wins, as for getenv.
std::optional<std::string_view> valueOf(std::string_view environment, std::string_view name) {
    std::size_t at = 0;
    while (at < environment.size()) {
        std::size_t end = environment.find('\0', at);
        if (end == std::string_view::npos) end = environment.size();
        std::string_view entry = environment.substr(at, end - at);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Whether Qt Quick draws through a GPU API rather than in software: the
// programs choose software unless one of these asks otherwise.
bool gpuSceneGraph(std::string_view environment) {
    auto backend = valueOf(environment, "QT_QUICK_BACKEND").value_or("");
    if (!backend.empty()) return backend != "software";
    return !valueOf(environment, "QSG_RHI_BACKEND").value_or("").empty();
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
    auto commandLine = tryReadFile((process + "/cmdline").c_str(), ReadLimit::procFile, &error);
    if (!commandLine) return notInspected(pid, error);
    std::string option = loaderOption(*commandLine);
    if (!option.empty()) {
        return PeerVerdict::denied("the calling process was started with the option " + option +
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
        if (valueOf(environment, name)) return name;
    }
    if (gpuSceneGraph(environment)) {
        for (std::string_view name : driverVariables) {
            if (valueOf(environment, name)) return name;
        }
    }
    for (std::string_view name : codeNamingVariables) {
        if (valueOf(environment, name).value_or("").find('/') != std::string_view::npos) return name;
    }
    return {};
}

std::string ExecutableVerifier::loaderOption(std::string_view commandLine) {
    auto arguments = ProcFiles::parseCommandLine(commandLine);
    for (std::size_t i = 1; i < arguments.size(); ++i) {  // after the program's name
        // Qt reads "--platform" as "-platform", and the debugger's settings after a '='.
        std::string_view option = arguments[i];
        if (option.starts_with("--")) option.remove_prefix(1);
        option = option.substr(0, option.find('='));
        for (std::string_view name : codeLoadingOptions) {
            if (option == name) return arguments[i];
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
    if (PeerVerdict rule = CallerRule::judge(peer->uid, peer->pid, checker); rule.kind == PeerVerdict::Kind::denied) {
        return rule;
    }
    std::string exe = "/proc/" + std::to_string(peer->pid) + "/exe";
    struct stat caller {};
    if (::stat(exe.c_str(), &caller) != 0) {
        if (errno == EMFILE || errno == ENFILE) return notInspected(peer->pid, errno);
        return PeerVerdict::denied("the calling process has no readable executable (pid " +
                                   std::to_string(peer->pid) + ")");
    }
    const std::string link = executableLink(peer->pid).value_or("?");
    for (const auto& allowed : allowedExecutables_) {
        auto path = resolvedPath(allowed);
        struct stat candidate {};
        if (!path || ::stat(path->c_str(), &candidate) != 0) continue;
        if (candidate.st_dev == caller.st_dev && candidate.st_ino == caller.st_ino) {
            if (link == *path) return admitIfUnaltered(peer->pid);
            // Qt looks for plugins and QML modules beside the path the
            // program was started from.
            return PeerVerdict::denied("the calling process runs " + *path +
                                       " through a link at another path, beside which it loads plugins (" +
                                       describe(peer->pid) + ")");
        }
        // Updated while it ran: the kernel marks the old file it still runs.
        if (link != ProcFiles::stripDeletedSuffix(link) && ProcFiles::stripDeletedSuffix(link) == *path) {
            return PeerVerdict::denied("the calling process runs a copy of " + *path + " " +
                                       std::string(RunningProgram::replacedRefusalText) + " (pid " +
                                       std::to_string(peer->pid) + ")");
        }
    }
    return PeerVerdict::denied("the calling process is not the Lanternfig app (" + describe(peer->pid) + ")");
}

}  // namespace lanternfig
