#include "CompanionPaths.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "Companion/CLIInstaller.h"
#include "Support/LanternfigConstants.h"
#include "Support/UserAccount.h"
#include "Support/XdgDirectories.h"

namespace lanternfig {

namespace fs = std::filesystem;

namespace {

bool isAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

fs::path ownExecutable() {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

// $XDG_RUNTIME_DIR when it is absolute, ours and private, else
// ~/.local/state; never a shared folder where another user could take the
// name first.
std::string socketPathFor(const fs::path& home) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    fs::path folder = home / ".local/state";
    if (isAbsolute(runtime) && ::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
        (info.st_mode & 07777) == 0700) {
        folder = runtime;
    }
    return (folder / Lanternfig::folderName / "companion.sock").string();
}

}  // namespace

fs::path CompanionPaths::instanceFolder() const { return fs::path(socketPath).parent_path(); }
fs::path CompanionPaths::lockFile() const { return instanceFolder() / "companion.lock"; }
fs::path CompanionPaths::windowChannel() const { return instanceFolder() / "companion-window.sock"; }
fs::path CompanionPaths::settingsFile() const { return configHome / Lanternfig::folderName / "companion.json"; }

CompanionPaths CompanionPaths::current() {
    CompanionPaths paths;
    // The password database names the real home; $HOME only when it has none.
    fs::path home = realHomeDirectory().value_or(std::getenv("HOME") ? std::getenv("HOME") : "/");
    paths.executable = ownExecutable();
    paths.tool = paths.executable.parent_path() / "lanternfig";
    paths.binDirectory = CLIInstaller::defaultDirectory(home);
    paths.configHome = XdgDirectories::configHome().value_or(home / ".config");
    paths.socketPath = socketPathFor(home);
    return paths;
}

}  // namespace lanternfig
