#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lanternfig::XdgDirectories {

// Where the application keeps its own data files (the widget data, trusted
// devices, used commands): "$XDG_DATA_HOME/lanternfig" when the variable holds
// an absolute path, else "<home>/.local/share/lanternfig" (relative values
// are ignored, as the base-directory rules ask). Nothing when neither gives
// an absolute folder.
std::optional<std::filesystem::path> dataDirectory(const std::optional<std::string>& xdgDataHome,
                                                   const std::optional<std::string>& home);

// The same from this process's environment and the real user's home directory.
std::optional<std::filesystem::path> dataDirectory();

// The user's configuration folder itself (not ours inside it): the autostart
// folder and each program's settings live under it. "$XDG_CONFIG_HOME" when
// absolute, else "<home>/.config"; nothing when neither is absolute.
std::optional<std::filesystem::path> configHome(const std::optional<std::string>& xdgConfigHome,
                                                const std::optional<std::string>& home);

// The same from this process's environment and the real user's home directory.
std::optional<std::filesystem::path> configHome();

}  // namespace lanternfig::XdgDirectories
