#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace lanternfig {

// Whether the process at the other end of a connection may talk to the Companion.
struct PeerVerdict {
    enum class Kind { allowed, denied };
    Kind kind = Kind::denied;
    std::string text;  // allowed: who the caller is; denied: why not
    // Which process was judged, for a later check of the same connection:
    // its pid and start (clock ticks after boot), 0 when unknown.
    pid_t pid = 0;
    std::uint64_t startTicks = 0;

    static PeerVerdict allowed(std::string description, pid_t pid = 0, std::uint64_t startTicks = 0) {
        return {Kind::allowed, std::move(description), pid, startTicks};
    }
    static PeerVerdict denied(std::string reason) { return {Kind::denied, std::move(reason)}; }

    // Verdicts are the same when they say the same; the process is bookkeeping.
    bool operator==(const PeerVerdict& other) const { return kind == other.kind && text == other.text; }
};

class PeerVerifier {
public:
    virtual ~PeerVerifier() = default;
    // Judges the peer of a connected socket; never reads from it.
    virtual PeerVerdict verify(int socket) const = 0;
    // Judges the same connection again once its request has been read: the
    // caller may have replaced its program (exec) since `first`.
    virtual PeerVerdict verifyAgain(int socket, const PeerVerdict& first) const {
        (void)first;
        return verify(socket);
    }
};

// Admits a caller that runs as the same user as the Companion, in the same
// user and mount namespaces, and whose executable is one of the allowed
// files, compared by device and inode of /proc/PID/exe, so a copy, a renamed
// file or a different build at the same path does not pass. Refused whatever
// their executable: a caller started with a variable that loads other code
// into it (the loader's or Qt's), and a stopped or traced one, which does what
// whoever holds it wants.
//
// This keeps out other programs, sandboxed ones included, not a determined
// program of the same user outside any sandbox: such a program can start an
// allowed executable and take it over in ways no look at /proc can see. It
// gains nothing by that which the user's own `kill` does not already give it.
class ExecutableVerifier : public PeerVerifier {
public:
    explicit ExecutableVerifier(std::vector<std::string> allowedExecutables)
        : allowedExecutables_(std::move(allowedExecutables)) {}

    // The installed `lanternfig-app` and `lanternfig`, those of the build tree,
    // and the build tree's `lanternfig-app-tests`.
    static ExecutableVerifier lanternfigApp();

    const std::vector<std::string>& allowedExecutables() const { return allowedExecutables_; }

    PeerVerdict verify(int socket) const override;
    // Also refuses a process that is not the one first judged (same pid,
    // another start: the first has ended and the pid was reused).
    PeerVerdict verifyAgain(int socket, const PeerVerdict& first) const override;

    // Variables that make the loader or Qt load code from where they say.
    static constexpr std::string_view codeLoadingVariables[] = {
        "LD_PRELOAD",      "LD_AUDIT",         "LD_LIBRARY_PATH",   "GCONV_PATH",
        "QT_PLUGIN_PATH",  "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS",
        "QML2_IMPORT_PATH", "QML_IMPORT_PATH"};

    // The first of `codeLoadingVariables` that `environment` (NUL-separated
    // NAME=VALUE entries, as in /proc/PID/environ) sets, even to nothing; empty
    // when none.
    static std::string_view loaderVariable(std::string_view environment);

private:
    static PeerVerdict admitIfUnaltered(pid_t pid);
    static PeerVerdict sameNamespaces(pid_t pid);

    std::vector<std::string> allowedExecutables_;
};

}  // namespace lanternfig
