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

}  // namespace lanternfig
