/*
 * Starts a program with its stdin and stdout on pipes, then exchanges lines with it under a time
 * limit. The constructor spawns the child and keeps the parent's pipe ends; readLine gathers
 * output in a buffer that lasts between calls. hasExited and the destructor share the reaped flag,
 * so a child is waited for successfully only once.
 */
#include "Support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lanternfig::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv) {
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of the child and out of other programs started
    // meanwhile. The dup2 actions below make copies without that flag, so the child has only
    // descriptors 0 and 1 from the pipes.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which must stay unchanged until posix_spawn
    // returns.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + " (errno " + std::to_string(rc) + ")");
    }
}

ChildProcess::~ChildProcess() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the clock is checked, so a line already received is
        // returned even with a zero timeout. After reading "a\nb" this returns "a" and keeps "b"
        // for the next call.
        if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{stdout_, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t n = ::read(stdout_, chunk, sizeof chunk);
        // At end of output, text without a final newline stays in the buffer and is not returned.
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

void ChildProcess::writeLine(const std::string& line) {
    std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(stdin_, text.data(), text.size());
}

bool ChildProcess::hasExited(std::chrono::milliseconds timeout) {
    if (reaped_) return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pid_t done = ::waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return true;
        }
        // Checked after waitpid, so a zero timeout still polls once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string helperProgram(const std::string& name) { return std::string(LANTERNFIG_BIN_DIR) + "/" + name; }

}  // namespace lanternfig::testing
