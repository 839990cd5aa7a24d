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

}  // namespace lanternfig::RunningProgram
