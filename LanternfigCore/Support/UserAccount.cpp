/*
 * Looks up home directories in the password database, either afresh on each call or, through
 * ofThisProcess, once for the life of the process.
 */
#include "Support/UserAccount.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace lanternfig {

std::optional<std::string> homeDirectoryOf(uid_t uid) {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // The entry's strings must fit the buffer, so it doubles while below 1 MiB: from 4096
        // bytes, eight doublings reach 1048576, and a further ERANGE ends in nothing.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') return std::nullopt;
        // Copied because pw_dir points into the buffer, which is freed on return.
        return std::string(entry.pw_dir);
    }
}

std::optional<std::string> realHomeDirectory() { return homeDirectoryOf(getuid()); }

UserAccount UserAccount::current() {
    const uid_t uid = getuid();
    return UserAccount{uid, homeDirectoryOf(uid)};
}

const UserAccount& UserAccount::ofThisProcess() {
    // A running program's account and home folder do not change.
    static const UserAccount account = current();
    return account;
}

}  // namespace lanternfig
