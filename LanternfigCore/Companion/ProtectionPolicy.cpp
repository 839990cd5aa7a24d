/*
 * Sorts a process into blocked, warned about or allowed before it is signalled. The factories fill
 * a policy with the account's uid and home, this program's own pid and the system folders;
 * evaluate tests a process against them, and the first rule that matches decides. Killer::kill
 * asks it about the freshly scanned process and goes no further on a blocked verdict.
 */
#include "Companion/ProtectionPolicy.h"

#include <unistd.h>

#include "Support/UserAccount.h"

namespace lanternfig {

std::vector<std::string> ProtectionPolicy::defaultSystemPathPrefixes() {
    // The closing slash keeps a match to whole folder names: "/sbin/" covers /sbin/x but not
    // /sbin-tools/x.
    return {"/usr/sbin/", "/sbin/", "/usr/libexec/", "/usr/lib/systemd/", "/lib/systemd/"};
}

ProtectionPolicy ProtectionPolicy::current() { return forAccount(UserAccount::current()); }

ProtectionPolicy ProtectionPolicy::forAccount(const UserAccount& account) {
    return ProtectionPolicy{static_cast<std::uint32_t>(account.uid), static_cast<std::int32_t>(getpid()),
                            defaultSystemPathPrefixes(), account.home};
}

std::optional<std::string> ProtectionPolicy::userFacingAppName(std::string_view path,
                                                               const std::optional<std::string>& home,
                                                               const DesktopApplications& applications) {
    return applications.appName(path, home);
}

bool ProtectionPolicy::isUserFacingApp(std::string_view executablePath) {
    return userFacingAppName(executablePath, realHomeDirectory()).has_value();
}

Protection ProtectionPolicy::evaluate(const ProcessIdentity& process) const {
    // pid 0 is a holder the scan could not see (someone else's), not init.
    if (process.pid <= 0) return Protection::blocked(std::string(restrictedText));
    if (process.pid == 1) {
        return Protection::blocked(
            "This is init (pid 1), the first process of the system. It holds sockets for services like SSH and "
            "file sharing.");
    }
    // The owner checks below would let this process through, since it runs under the current uid.
    if (process.pid == ownPID) return Protection::blocked("This is Lanternfig itself.");
    if (process.restricted) return Protection::blocked(std::string(restrictedText));
    // Root is refused even when currentUID is 0; an unknown uid passes both owner checks.
    if (process.uid && *process.uid == 0) return Protection::blocked("This process is owned by root.");
    if (process.uid && *process.uid != currentUID) return Protection::blocked("This process belongs to another user.");
    // Without a path, neither rule below can be tested.
    if (!process.executablePath) return Protection::allowed();
    const std::string& path = *process.executablePath;
    for (const auto& prefix : systemPathPrefixes) {
        if (path.starts_with(prefix)) return Protection::blocked("This is part of the operating system (" + path + ").");
    }
    // Comes after the folder rule, so an application inside a system folder is blocked, not just
    // warned about.
    if (auto name = userFacingAppName(path, homeDirectory, *applications)) {
        return Protection::warn({"This belongs to the application \u201C" + *name +
                                 "\u201D, not a development server. Stopping it may close or break that app."});
    }
    return Protection::allowed();
}

}  // namespace lanternfig
