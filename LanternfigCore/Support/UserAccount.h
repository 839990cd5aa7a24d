#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace lanternfig {

// The home directory of `uid` from the password database (getpwuid_r), not
// $HOME: a changed environment must not move where we look for the user's
// files. Nothing when the account has no entry or no home.
std::optional<std::string> homeDirectoryOf(uid_t uid);

// The real user's home directory (getuid()).
std::optional<std::string> realHomeDirectory();

// The account whose processes and files a decision is about: the protection
// policy, the list's desktop-application rule and project look-ups all read
// the home folder from here, so tests hand them an account of their own.
struct UserAccount {
    uid_t uid = 0;
    std::optional<std::string> home;  // from the password database

    // getuid() and its home, read afresh.
    static UserAccount current();
    // current(), read once: for rules asked about every server on every pass.
    static const UserAccount& ofThisProcess();
};

}  // namespace lanternfig
