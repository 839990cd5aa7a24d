#pragma once

// Real child processes for tests: started from an argument list (never a
// shell), standard input and output on pipes, waited for on every path, and
// never left behind: a child that does not end by itself in time (an X
// server, a daemon, one a failed test left stopped) is resumed and ended.
#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <thread>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace lanternfig::testing {

class ChildProcess {
public:
    struct Options {
        bool captureStderr = false;         // stderr into the output pipe too
        std::vector<std::string> environment;  // extra NAME=VALUE entries
        // Start under this pid (it must be free): how a test makes a pid name
        // another process. Needs CAP_CHECKPOINT_RESTORE (root).
        pid_t pid = 0;
    };

    static ChildProcess start(const std::vector<std::string>& argv, const Options& options) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) < 0 || ::pipe2(output, O_CLOEXEC) < 0) throw std::runtime_error("pipe2");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (options.captureStderr) posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);

        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // An extra entry replaces the inherited one of its name: with both, the
        // child would read whichever comes first.
        auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            bool replaced = false;
            for (const auto& extra : options.environment) replaced = replaced || nameOf(extra) == nameOf(entry);
            if (!replaced) envStrings.push_back(std::move(entry));
        }
        envStrings.insert(envStrings.end(), options.environment.begin(), options.environment.end());
        std::vector<char*> env;
        for (auto& e : envStrings) env.push_back(e.data());
        env.push_back(nullptr);

        pid_t pid = 0;
        int rc = 0;
        if (options.pid > 0) {
            rc = startUnder(options.pid, args[0], args.data(), env.data(), input[0], output[1],
                            options.captureStderr, pid);
        } else {
            rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        if (rc != 0) {
            ::close(input[1]);
            ::close(output[0]);
            throw std::runtime_error((options.pid > 0 ? "clone3 " : "posix_spawn ") + argv[0] + ": " +
                                     std::strerror(rc));
        }
        return ChildProcess(pid, input[1], output[0], argv[0]);
    }
    static ChildProcess start(const std::vector<std::string>& argv) { return start(argv, Options{}); }

    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)),
          input_(std::exchange(other.input_, -1)),
          output_(std::exchange(other.output_, -1)),
          buffered_(std::move(other.buffered_)),
          status_(other.status_),
          program_(std::move(other.program_)) {}
    ChildProcess& operator=(ChildProcess&&) = delete;
    // The test programs end when their input closes; anything else gets a
    // short grace and is then ended, so that no path out of a test, an
    // early ASSERT included, waits on a child for ever.
    ~ChildProcess() {
        wait(std::chrono::seconds(10));
        if (output_ >= 0) ::close(output_);
    }

    pid_t pid() const { return pid_; }

    // The next line of output, or nothing at end of output or after `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto newline = buffered_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) return std::nullopt;
        }
    }

    // Everything it writes until it closes its output.
    std::string readAll() {
        while (fill(20000)) {
        }
        return std::exchange(buffered_, {});
    }

    // Writes one line to its standard input.
    void send(const std::string& line) {
        std::string text = line + "\n";
        if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("write to child failed");
        }
    }

    void closeInput() {
        if (input_ >= 0) ::close(std::exchange(input_, -1));
    }

    // The value wait() gives for a child that had to be ended: no exit
    // status or signal a test expects.
    static constexpr int kEndedByUs = -1;

    // Closes its input (the test programs end on that) and reaps it; the exit
    // status, or 128 + the signal that ended it. A child still running after
    // `limit` is resumed, sent SIGTERM and, after a short grace, SIGKILL; the
    // result is then kEndedByUs, so a child that should have ended by itself
    // (signalled by the code under test, say) fails the test instead of
    // hanging it.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        closeInput();
        if (pid_ <= 0) return status_;
        if (auto status = reapWithin(limit)) {
            return reaped(WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status));
        }
        std::fprintf(stderr, "ChildProcess: %s (pid %d) had not ended %lld ms after its input closed; ending it\n",
                     program_.c_str(), static_cast<int>(pid_), static_cast<long long>(limit.count()));
        // A stopped child holds SIGTERM until it runs again.
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        if (!reapWithin(std::chrono::seconds(3))) {
            ::kill(pid_, SIGKILL);
            reapWithin(std::chrono::hours(1));  // SIGKILL cannot be held off
        }
        return reaped(kEndedByUs);
    }

private:
    ChildProcess(pid_t pid, int input, int output, std::string program)
        : pid_(pid), input_(input), output_(output), program_(std::move(program)) {}

    // Its wait status once it has ended within `limit`; nothing otherwise
    // (it is then still ours to signal: an unreaped pid is never reused).
    std::optional<int> reapWithin(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            int status = 0;
            const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
            if (reaped == pid_) return status;
            if (reaped < 0 && errno != EINTR) return 0;  // not ours to wait for any more
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

    int reaped(int result) {
        pid_ = -1;
        return status_ = result;
    }

    // clone3 with the pid asked for, then what posix_spawn would do; the child
    // calls only async-signal-safe functions. 0 or the errno.
    static int startUnder(pid_t wanted, const char* program, char* const* args, char* const* env, int input,
                          int output, bool captureStderr, pid_t& started) {
        clone_args arguments{};
        arguments.exit_signal = SIGCHLD;
        arguments.set_tid = reinterpret_cast<std::uint64_t>(&wanted);
        arguments.set_tid_size = 1;
        const long pid = ::syscall(SYS_clone3, &arguments, sizeof arguments);
        if (pid < 0) return errno;
        if (pid == 0) {
            if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
                (captureStderr && ::dup2(output, STDERR_FILENO) < 0)) {
                ::_exit(127);
            }
            ::execve(program, args, env);
            ::_exit(127);
        }
        started = static_cast<pid_t>(pid);
        return 0;
    }

    bool fill(int timeoutMs) {
        pollfd p{output_, POLLIN, 0};
        int ready = ::poll(&p, 1, timeoutMs);
        if (ready <= 0) return false;
        char chunk[4096];
        ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    int status_ = -1;
    std::string program_;
};

inline std::string binDir() { return LANTERNFIG_BIN_DIR; }

// lanternfig-test-listener, started and ready: its ports and worker pids.
struct ListenerProcess {
    ChildProcess process;
    std::vector<std::uint16_t> ports;
    std::vector<pid_t> children;

    static ListenerProcess start(const std::vector<std::string>& arguments,
                                 const std::string& program = binDir() + "/lanternfig-test-listener",
                                 const ChildProcess::Options& options = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ListenerProcess listener{ChildProcess::start(argv, options), {}, {}};
        for (;;) {
            auto line = listener.process.readLine();
            if (!line) throw std::runtime_error("test listener did not become ready");
            std::istringstream words(*line);
            std::string kind;
            words >> kind;
            if (kind == "ready") break;
            long value = 0;
            while (words >> value) {
                if (kind == "ports") listener.ports.push_back(static_cast<std::uint16_t>(value));
                if (kind == "children") listener.children.push_back(static_cast<pid_t>(value));
            }
        }
        return listener;
    }

    pid_t pid() const { return process.pid(); }
    std::uint16_t port() const { return ports.at(0); }
};

}  // namespace lanternfig::testing
