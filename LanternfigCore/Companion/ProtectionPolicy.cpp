#include "Companion/ProtectionPolicy.h"

#include <unistd.h>

#include "Support/UserAccount.h"

namespace lanternfig {

namespace {

// The folder name right after `root` in `path`, when `path` lies inside that
// folder (a file directly under the root is not an application).
std::optional<std::string> folderAfter(std::string_view path, std::string_view root) {
    if (!path.starts_with(root)) return std::nullopt;
    auto rest = path.substr(root.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    return std::string(rest.substr(0, slash));
}

// AppImage's runtime mounts at /tmp/.mount_ + up to six letters of the image
// name + six random characters; the random tail is not part of the name.
std::optional<std::string> appImageName(std::string_view path) {
    auto folder = folderAfter(path, "/tmp/.mount_");
    if (!folder) return std::nullopt;
    constexpr std::size_t randomTail = 6;
    if (folder->size() > randomTail) folder->resize(folder->size() - randomTail);
    return folder;
}

// ~/Applications holds AppImage files as well as unpacked application folders.
std::optional<std::string> homeApplicationName(std::string_view path, const std::string& home) {
    std::string root = home + "/Applications/";
    if (auto folder = folderAfter(path, root)) return folder;
    if (!path.starts_with(root) || path.size() == root.size()) return std::nullopt;
    std::string file(path.substr(root.size()));
    for (std::string_view suffix : {".AppImage", ".appimage"}) {
        if (file.size() > suffix.size() && file.ends_with(suffix)) file.resize(file.size() - suffix.size());
    }
    return file;
}

}  // namespace

std::vector<std::string> ProtectionPolicy::defaultSystemPathPrefixes() {
    return {"/usr/sbin/", "/sbin/", "/usr/libexec/", "/usr/lib/systemd/", "/lib/systemd/"};
}

ProtectionPolicy ProtectionPolicy::current() { return forAccount(UserAccount::current()); }

ProtectionPolicy ProtectionPolicy::forAccount(const UserAccount& account) {
    return ProtectionPolicy{static_cast<std::uint32_t>(account.uid), static_cast<std::int32_t>(getpid()),
                            defaultSystemPathPrefixes(), account.home};
}

std::optional<std::string> ProtectionPolicy::userFacingAppName(std::string_view path,
                                                               const std::optional<std::string>& home) {
    for (std::string_view root : {"/opt/", "/snap/", "/var/lib/flatpak/app/"}) {
        if (auto name = folderAfter(path, root)) return name;
    }
    if (home && !home->empty()) {
        if (auto name = folderAfter(path, *home + "/.local/share/flatpak/app/")) return name;
        if (auto name = homeApplicationName(path, *home)) return name;
    }
    return appImageName(path);
}

bool ProtectionPolicy::isUserFacingApp(std::string_view executablePath) {
    return userFacingAppName(executablePath, realHomeDirectory()).has_value();
}

Protection ProtectionPolicy::evaluate(const ProcessIdentity& process) const {
    if (process.pid <= 1) {
        return Protection::blocked(
            "This is init (pid 1), the first process of the system. It holds sockets for services like SSH and "
            "file sharing.");
    }
    if (process.pid == ownPID) return Protection::blocked("This is Lanternfig itself.");
    if (process.restricted) {
        return Protection::blocked(
            "The system won't let Lanternfig inspect this process, so it belongs to the system or another user.");
    }
    if (process.uid && *process.uid == 0) return Protection::blocked("This process is owned by root.");
    if (process.uid && *process.uid != currentUID) return Protection::blocked("This process belongs to another user.");
    if (!process.executablePath) return Protection::allowed();
    const std::string& path = *process.executablePath;
    for (const auto& prefix : systemPathPrefixes) {
        if (path.starts_with(prefix)) return Protection::blocked("This is part of the operating system (" + path + ").");
    }
    if (auto name = userFacingAppName(path, homeDirectory)) {
        return Protection::warn({"This belongs to the application \u201C" + *name +
                                 "\u201D, not a development server. Stopping it may close or break that app."});
    }
    return Protection::allowed();
}

}  // namespace lanternfig
