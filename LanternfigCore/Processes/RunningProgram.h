#pragma once

#include <string_view>
#include <sys/types.h>

// Whether a running program was updated under it: its executable file was
// replaced (a package upgrade, `make install`, a rebuild) while it ran. The
// process goes on running the old file, which the Companion no longer counts
// as a Lanternfig program, so stopping servers fails until it is restarted.
namespace lanternfig::RunningProgram {

// What to tell the user then: the application alone needs restarting.
inline constexpr std::string_view updatedText =
    "Lanternfig was updated since it started. Quit Lanternfig and open it again to stop servers.";

// The process runs a file that has been deleted, and another file now has
// its path. False when it cannot be told (no such process, /proc hidden).
bool replaced(pid_t pid);

// The same for this process.
bool thisProgramReplaced();

// What the Companion says of a caller that runs an admitted program replaced
// since it started ("… runs a copy of PATH that was replaced since it started …").
inline constexpr std::string_view replacedRefusalText = "that was replaced since it started";

// Whether restarting this program mends the Companion's refusal, its message
// `companionMessage`: the program was replaced while it ran (`replaced`) and
// the Companion refused it for that. A program the Companion refuses for
// another reason (a copy it never admits, replaced or not) is told that
// reason instead. A Companion whose words differ is taken at its word.
bool restartMendsRefusal(std::string_view companionMessage, bool replaced);
inline bool restartMendsRefusal(std::string_view companionMessage) {
    return restartMendsRefusal(companionMessage, thisProgramReplaced());
}

}  // namespace lanternfig::RunningProgram
