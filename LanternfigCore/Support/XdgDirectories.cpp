/*
 * Works out the per-user data and configuration folders. Each folder has two overloads: one
 * decides purely from the values passed in, the other reads the process environment and the
 * account's home. Both end in the same rule, so they agree on what counts as a usable path.
 * Nothing here creates a folder or checks that it exists.
 */
#include "Support/XdgDirectories.h"

#include <cstdlib>

#include "Support/LanternfigConstants.h"
#include "Support/UserAccount.h"

namespace lanternfig::XdgDirectories {

namespace {

// Unset and empty count the same as relative; the emptiness test must come before `front()`.
bool isAbsolute(const std::optional<std::string>& path) { return path && !path->empty() && path->front() == '/'; }

// A base directory: the variable when absolute, else `fallback` under home.
std::optional<std::filesystem::path> baseDirectory(const std::optional<std::string>& variable,
                                                   const std::optional<std::string>& home, const char* fallback) {
    if (isAbsolute(variable)) return std::filesystem::path(*variable);
    // With home "/home/user" and a relative or unset variable, data goes to
    // "/home/user/.local/share".
    if (isAbsolute(home)) return std::filesystem::path(*home) / fallback;
    return std::nullopt;
}

std::optional<std::filesystem::path> baseDirectoryFromEnvironment(const char* name, const char* fallback) {
    std::optional<std::string> variable;
    // Copied into a string at once, because the pointer from getenv may not survive a later change
    // to the environment.
    if (const char* value = std::getenv(name)) variable = value;
    // Only consult the password database when the variable does not decide.
    if (isAbsolute(variable)) return baseDirectory(variable, std::nullopt, fallback);
    return baseDirectory(variable, realHomeDirectory(), fallback);
}

constexpr char dataFallback[] = ".local/share";
constexpr char configFallback[] = ".config";

}  // namespace

std::optional<std::filesystem::path> dataDirectory(const std::optional<std::string>& xdgDataHome,
                                                   const std::optional<std::string>& home) {
    auto base = baseDirectory(xdgDataHome, home, dataFallback);
    if (!base) return std::nullopt;
    return *base / Lanternfig::folderName;
}

std::optional<std::filesystem::path> dataDirectory() {
    auto base = baseDirectoryFromEnvironment("XDG_DATA_HOME", dataFallback);
    if (!base) return std::nullopt;
    return *base / Lanternfig::folderName;
}

std::optional<std::filesystem::path> configHome(const std::optional<std::string>& xdgConfigHome,
                                                const std::optional<std::string>& home) {
    return baseDirectory(xdgConfigHome, home, configFallback);
}

std::optional<std::filesystem::path> configHome() { return baseDirectoryFromEnvironment("XDG_CONFIG_HOME", configFallback); }

}  // namespace lanternfig::XdgDirectories
