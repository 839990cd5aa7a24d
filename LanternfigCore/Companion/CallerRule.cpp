/*
 * Decides whether a calling process may be served, by comparing its user and its namespaces with
 * those of this process. judge() runs the checks from cheapest to most detailed and stops at the
 * first that fails, so the /proc namespace links are read only for a caller of the same user whose
 * pid is known. Failures to read them go through notInspected(), and describe() supplies the text
 * that names the process in verdicts.
 */
#include "Companion/CallerRule.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace lanternfig::CallerRule {

namespace {

std::string executablePath(pid_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // A process that has exited or whose link is unreadable gives "?", so a refusal can still be
    // worded.
    if (n <= 0) return "?";
    // readlink() writes no terminating zero, so the string is built from the returned length.
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The namespace `kind` ("user", "mnt") of a process, by device and inode.
std::optional<std::pair<dev_t, ino_t>> namespaceOf(const std::string& process, const char* kind, int* error) {
    struct stat link {};
    // stat() follows the link to the namespace itself; two processes share a namespace exactly
    // when device and inode both match.
    if (::stat((process + "/ns/" + kind).c_str(), &link) != 0) {
        *error = errno;
        return std::nullopt;
    }
    return std::pair{link.st_dev, link.st_ino};
}

}  // namespace

std::string describe(pid_t pid) { return executablePath(pid) + " pid " + std::to_string(pid); }

PeerVerdict notInspected(pid_t pid, int error, std::string_view checker) {
    if (error == EMFILE || error == ENFILE) {
        return PeerVerdict::denied(std::string(checker) +
                                   " has run out of file descriptors and cannot check the calling process (" +
                                   describe(pid) + ")");
    }
    return PeerVerdict::denied("the calling process could not be inspected (" + describe(pid) + ")");
}

PeerVerdict judge(uid_t uid, std::optional<pid_t> pid, std::string_view checker) {
    if (uid != ::geteuid()) {
        return PeerVerdict::denied("the calling process belongs to another user (" +
                                   (pid ? describe(*pid) + " " : std::string()) + "uid " + std::to_string(uid) + ")");
    }
    // With no pid there is nothing to look up in /proc, so the matching uid alone decides and the
    // verdict carries no pid.
    if (!pid) return PeerVerdict::allowed("uid " + std::to_string(uid));
    // A sandbox runs its programs as the same user in namespaces of their
    // own; what they see as the allowed executable is not what we see.
    for (auto [kind, name] : {std::pair{"user", "user"}, std::pair{"mnt", "mount"}}) {
        int error = 0;
        auto ours = namespaceOf("/proc/self", kind, &error);
        // The caller is looked up only if our own lookup worked, so `error` keeps the errno of the
        // lookup that failed.
        auto theirs = ours ? namespaceOf("/proc/" + std::to_string(*pid), kind, &error) : std::nullopt;
        if (!ours || !theirs) return notInspected(*pid, error, checker);
        if (*ours != *theirs) {
            return PeerVerdict::denied("the calling process runs in another " + std::string(name) + " namespace (" +
                                       describe(*pid) + ")");
        }
    }
    return PeerVerdict::allowed(describe(*pid), *pid);
}

}  // namespace lanternfig::CallerRule
