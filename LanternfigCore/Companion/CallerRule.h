#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "Companion/PeerVerdict.h"

// What every caller of a Lanternfig program that acts (stops a server, opens
// or copies its address) must be, whatever program it is: a process of this
// user, outside any sandbox. A sandbox runs its programs as the same user in
// user and mount namespaces of their own; anything of this user outside one
// could signal the user's servers itself, so it gains nothing by asking.
//
// The Companion applies it to every caller before it looks at the caller's
// program; the application applies it to the callers of its bus methods that
// act, from what the bus daemon knows of them.
namespace lanternfig::CallerRule {

// Allowed (describing the caller) when `uid` is this process's effective user
// and, when the caller's `pid` is known, the process runs in this process's
// user and mount namespaces. A pid that is known but cannot be inspected is
// refused: what cannot be looked at cannot be vouched for. `checker` is who
// checks, as a refusal names it ("the Companion", "Lanternfig").
PeerVerdict judge(uid_t uid, std::optional<pid_t> pid, std::string_view checker);

// "EXECUTABLE pid N", the way refusals name a caller.
std::string describe(pid_t pid);

// The refusal for a caller whose /proc files could not be read (`error` is
// the errno): when this process has run out of descriptors, it says so
// rather than blaming the caller.
PeerVerdict notInspected(pid_t pid, int error, std::string_view checker);

}  // namespace lanternfig::CallerRule
