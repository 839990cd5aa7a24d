#include "CompanionPaths.h"

#include <cstdlib>

#include "Companion/CLIInstaller.h"
#include "DesktopProgram.h"
#include "Companion/CompanionProtocol.h"
#include "Support/LanternfigConstants.h"
#include "Support/UserAccount.h"
#include "Support/XdgDirectories.h"

namespace lanternfig {

namespace fs = std::filesystem;

fs::path CompanionPaths::instanceFolder() const { return fs::path(socketPath).parent_path(); }
fs::path CompanionPaths::lockFile() const { return instanceFolder() / "companion.lock"; }
fs::path CompanionPaths::windowChannel() const { return instanceFolder() / "companion-window.sock"; }
fs::path CompanionPaths::settingsFile() const { return configHome / Lanternfig::folderName / "companion.json"; }
fs::path CompanionPaths::appSettingsFile() const { return configHome / Lanternfig::folderName / "settings.json"; }

CompanionPaths CompanionPaths::current() {
    CompanionPaths paths;
    // The password database names the real home; $HOME only when it has none.
    fs::path home = realHomeDirectory().value_or(std::getenv("HOME") ? std::getenv("HOME") : "/");
    paths.executable = DesktopProgram::ownExecutable();
    paths.tool = paths.executable.parent_path() / "lanternfig";
    // The command goes where the user's shell looks for ~/.local/bin.
    paths.binDirectory =
        CLIInstaller::defaultDirectory(CLIInstaller::installHome(std::getenv("HOME"), realHomeDirectory()));
    paths.configHome = XdgDirectories::configHome().value_or(home / ".config");
    paths.socketPath = CompanionProtocol::socketPath(home.string()).value_or("");
    return paths;
}

}  // namespace lanternfig
