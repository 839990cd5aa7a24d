#include "Processes/LanternfigPrograms.h"

#include <fcntl.h>

#include <algorithm>

#include "Processes/ProcFiles.h"
#include "Support/FileReading.h"

namespace lanternfig::LanternfigPrograms {

namespace {

// Where this program's executable lies; "" when /proc does not say.
std::string ownFolder() {
    auto link = tryReadLink(AT_FDCWD, "/proc/self/exe");
    return link ? folderOf(ProcFiles::stripDeletedSuffix(*link)) : std::string();
}

}  // namespace

std::string folderOf(std::string_view executable) {
    const auto slash = executable.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(executable.substr(0, slash == 0 ? 1 : slash));
}

std::vector<std::string> executablesIn(const std::vector<std::string>& folders) {
    std::vector<std::string> seen;
    std::vector<std::string> paths;
    for (const std::string& folder : folders) {
        if (folder.empty() || std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
        seen.push_back(folder);
        const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
        // The phone test program plays a phone on this machine; its tunnel
        // ends lead back into our own sync.
        for (const char* name : {"lanternfig-app", "lanternfig", "lanternfig-companion", "lanternfig-widget",
                                 "lanternfig-phone-test-client"}) {
            paths.push_back(prefix + name);
        }
    }
    return paths;
}

const std::vector<std::string>& executables() {
    // Never destroyed: probe threads may still ask while the process exits.
    static const auto* paths = new std::vector<std::string>(
        executablesIn({LANTERNFIG_INSTALL_BIN_DIR, LANTERNFIG_BUILD_BIN_DIR, ownFolder()}));
    return *paths;
}

bool isOurs(const ProcessIdentity& process) { return isOurs(process, executables()); }

bool isOurs(const ProcessIdentity& process, const std::vector<std::string>& executables) {
    if (!process.executablePath || process.executablePath->empty()) return false;
    return std::find(executables.begin(), executables.end(), *process.executablePath) != executables.end();
}

}  // namespace lanternfig::LanternfigPrograms
