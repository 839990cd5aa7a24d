#include "Shortcuts/BrowserOpener.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lanternfig::BrowserOpener {

namespace {

// xdg-open's own exit status for "a required tool could not be found": no
// browser is set up for web addresses.
constexpr int noToolStatus = 3;

Outcome failed(const Url& url, const std::string& why) { return {false, "Couldn't open " + url.text() + ": " + why + "."}; }

}  // namespace

Outcome attempt(const Url& url) {
    if (!url.isWebAddress()) return failed(url, "only http and https addresses open in the browser");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser must not read the caller's terminal or write into its output.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Nor keep this program's descriptors: a browser it starts would hold the
    // phone sync's listener and connections (Asio opens them without
    // close-on-exec) for as long as it runs, and the scan would find the
    // browser listening on the sync port.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::string program = "xdg-open";
    std::string address = url.text();
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == ENOENT) return failed(url, "no program to open web addresses was found (xdg-open is not installed)");
    if (rc != 0) return failed(url, "xdg-open could not be started (" + std::string(std::strerror(rc)) + ")");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return failed(url, "waitpid for xdg-open failed (" + std::string(std::strerror(errno)) + ")");
    }
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 0) return {true, {}};
        if (code == noToolStatus) return failed(url, "no browser was found to open it (xdg-open exit status 3)");
        return failed(url, "xdg-open reported a failure (exit status " + std::to_string(code) + ")");
    }
    if (WIFSIGNALED(status)) return failed(url, "xdg-open ended on signal " + std::to_string(WTERMSIG(status)));
    return failed(url, "xdg-open ended abnormally");
}

bool open(const Url& url) { return attempt(url).opened; }

}  // namespace lanternfig::BrowserOpener
