#include "Processes/RunningProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Processes/ProcFiles.h"
#include "Support/FileReading.h"

namespace lanternfig::RunningProgram {

bool replaced(pid_t pid) {
    if (pid <= 0) return false;
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    auto link = tryReadLink(AT_FDCWD, exe.c_str());
    if (!link) return false;
    const std::string path = ProcFiles::stripDeletedSuffix(*link);
    // The kernel appends " (deleted)" to the link of a deleted file; a file
    // whose own name ends so is told apart by being the running one.
    if (path == *link) return false;
    struct stat running {}, now {};
    if (::stat(exe.c_str(), &running) != 0 || ::stat(path.c_str(), &now) != 0) return false;
    return running.st_dev != now.st_dev || running.st_ino != now.st_ino;
}

bool thisProgramReplaced() { return replaced(::getpid()); }

bool restartMendsRefusal(std::string_view companionMessage, bool replaced) {
    return replaced && companionMessage.find(replacedRefusalText) != std::string_view::npos;
}

}  // namespace lanternfig::RunningProgram
