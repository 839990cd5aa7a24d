#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Companion/DesktopApplications.h"
#include "Discovery/ServerModel.h"
#include "Support/UserAccount.h"

namespace lanternfig {

// The verdict on stopping one process.
struct Protection {
    enum class Kind { allowed, warn, blocked };
    Kind kind = Kind::allowed;
    std::vector<std::string> warnings;  // warn: never empty
    std::string reason;                 // blocked: one sentence for the user

    static Protection allowed() { return {}; }
    static Protection warn(std::vector<std::string> warnings) { return {Kind::warn, std::move(warnings), {}}; }
    static Protection blocked(std::string reason) { return {Kind::blocked, {}, std::move(reason)}; }

    bool operator==(const Protection&) const = default;
};

// Decides whether a process may be stopped and what the user must be told
// first. Both the application (before asking) and the Companion (right before
// signalling) evaluate it, so a caller cannot get around it.
struct ProtectionPolicy {
    std::uint32_t currentUID = 0;
    std::int32_t ownPID = 0;
    std::vector<std::string> systemPathPrefixes = defaultSystemPathPrefixes();
    // The user's home from the password database; roots of desktop applications
    // under it (~/Applications, the user's Flatpak folder) are found from here.
    std::optional<std::string> homeDirectory;
    // What the desktop knows of installed applications; never null.
    std::shared_ptr<const DesktopApplications> applications = DesktopApplications::system();

    // For a process the scan could not see (pid 0), or could not read.
    static constexpr std::string_view restrictedText =
        "The system won't let Lanternfig inspect this process, so it belongs to the system or another user.";

    static std::vector<std::string> defaultSystemPathPrefixes();
    // getuid(), getpid(), the default prefixes and the real home; fresh on every call.
    static ProtectionPolicy current();
    // The policy of this process judging for `account`.
    static ProtectionPolicy forAccount(const UserAccount& account);

    Protection evaluate(const ProcessIdentity& process) const;

    // Whether an executable belongs to a desktop application the desktop knows
    // of (see DesktopApplications), judged against the real home.
    static bool isUserFacingApp(std::string_view executablePath);
    // The application's name when the path belongs to one, judged against `home`.
    static std::optional<std::string> userFacingAppName(
        std::string_view executablePath, const std::optional<std::string>& home,
        const DesktopApplications& applications = *DesktopApplications::system());
};

}  // namespace lanternfig
