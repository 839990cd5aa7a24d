#include "Processes/LanternfigPrograms.h"

#include <algorithm>

namespace lanternfig::LanternfigPrograms {

const std::vector<std::string>& executables() {
    // Never destroyed: probe threads may still ask while the process exits.
    static const auto* paths = [] {
        auto* list = new std::vector<std::string>;
        const std::string installed(LANTERNFIG_INSTALL_BIN_DIR), built(LANTERNFIG_BUILD_BIN_DIR);
        for (const std::string& folder : {installed, built}) {
            if (folder.empty()) continue;
            for (const char* name : {"lanternfig-app", "lanternfig", "lanternfig-companion", "lanternfig-widget"}) {
                list->push_back(folder + "/" + name);
            }
        }
        // The phone test program plays a phone on this machine; its tunnel
        // ends lead back into our own sync. Only the build tree has it.
        if (!built.empty()) list->push_back(built + "/lanternfig-phone-test-client");
        return list;
    }();
    return *paths;
}

bool isOurs(const ProcessIdentity& process) { return isOurs(process, executables()); }

bool isOurs(const ProcessIdentity& process, const std::vector<std::string>& executables) {
    if (!process.executablePath || process.executablePath->empty()) return false;
    return std::find(executables.begin(), executables.end(), *process.executablePath) != executables.end();
}

}  // namespace lanternfig::LanternfigPrograms
