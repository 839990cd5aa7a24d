#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lanternfig::testing {

// A program a test starts, with pipes to its stdin and stdout. The test owns it:
// the destructor kills and reaps it, and nothing else here ever signals anyone.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line the child prints, or nothing when none comes in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void writeLine(const std::string& line);
    // Whether the child has ended (it is reaped then); waits up to `timeout`.
    bool hasExited(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    // How the child ended, as waitpid reported it; only after hasExited().
    int waitStatus() const { return status_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string buffered_;
};

// A program built beside the test binary.
std::string helperProgram(const std::string& name);

}  // namespace lanternfig::testing
