#include "Support/XdgDirectories.h"

#include <cstdlib>

#include "Support/LanternfigConstants.h"
#include "Support/UserAccount.h"

namespace lanternfig::XdgDirectories {

namespace {

bool isAbsolute(const std::optional<std::string>& path) { return path && !path->empty() && path->front() == '/'; }

}  // namespace

std::optional<std::filesystem::path> dataDirectory(const std::optional<std::string>& xdgDataHome,
                                                   const std::optional<std::string>& home) {
    if (isAbsolute(xdgDataHome)) return std::filesystem::path(*xdgDataHome) / Lanternfig::folderName;
    if (isAbsolute(home)) return std::filesystem::path(*home) / ".local" / "share" / Lanternfig::folderName;
    return std::nullopt;
}

std::optional<std::filesystem::path> dataDirectory() {
    std::optional<std::string> xdgDataHome;
    if (const char* value = std::getenv("XDG_DATA_HOME")) xdgDataHome = value;
    // Only consult the password database when the variable does not decide.
    if (isAbsolute(xdgDataHome)) return dataDirectory(xdgDataHome, std::nullopt);
    return dataDirectory(xdgDataHome, realHomeDirectory());
}

}  // namespace lanternfig::XdgDirectories
