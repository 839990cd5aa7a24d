#pragma once

#include <string>
#include <vector>

namespace lanternfig {

// Whether the process at the other end of a connection may talk to the Companion.
struct PeerVerdict {
    enum class Kind { allowed, denied };
    Kind kind = Kind::denied;
    std::string text;  // allowed: who the caller is; denied: why not

    static PeerVerdict allowed(std::string description) { return {Kind::allowed, std::move(description)}; }
    static PeerVerdict denied(std::string reason) { return {Kind::denied, std::move(reason)}; }

    bool operator==(const PeerVerdict&) const = default;
};

class PeerVerifier {
public:
    virtual ~PeerVerifier() = default;
    // Judges the peer of a connected socket; never reads from it.
    virtual PeerVerdict verify(int socket) const = 0;
};

// Admits a caller that runs as the same user as the Companion and whose
// executable is one of the allowed files, compared by device and inode of
// /proc/PID/exe, so a copy, a renamed file or a different build at the same
// path does not pass.
class ExecutableVerifier : public PeerVerifier {
public:
    explicit ExecutableVerifier(std::vector<std::string> allowedExecutables)
        : allowedExecutables_(std::move(allowedExecutables)) {}

    // The installed `lanternfig-app` and `lanternfig`, those of the build tree,
    // and the build tree's `lanternfig-app-tests`.
    static ExecutableVerifier lanternfigApp();

    const std::vector<std::string>& allowedExecutables() const { return allowedExecutables_; }

    PeerVerdict verify(int socket) const override;

private:
    std::vector<std::string> allowedExecutables_;
};

}  // namespace lanternfig
