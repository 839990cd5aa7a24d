#pragma once

// Real servers for the probing tests: scripted loopback listeners run on a
// thread of the test, and child processes (python3, node) that the tests
// start and stop themselves.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Discovery/ServerModel.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig::testing {

// A TCP listener on a loopback address with a fixed behaviour per connection
// from this process; connections from other programs are closed uncounted.
class ScriptedListener {
public:
    enum class Mode {
        silent,    // accept and never say anything
        greeting,  // send a non-HTTP greeting at once, then say nothing more
        respond,   // read the request head, send `reply`, close
    };

    explicit ScriptedListener(Mode mode, std::string reply = {}, const char* address = "127.0.0.1");
    ~ScriptedListener();
    ScriptedListener(const ScriptedListener&) = delete;
    ScriptedListener& operator=(const ScriptedListener&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    // The bytes read from each connection, in order (respond mode).
    std::vector<std::string> requests() const;

private:
    void serve();
    void handle(int fd);

    Mode mode_;
    std::string reply_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then closed).
std::uint16_t unusedPort();

// A server program the test starts (python3, node), with its standard error
// folded into its output; stopped with SIGTERM and reaped when destroyed.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& argv);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return child_.pid(); }
    // Waits for a line naming the port it listens on ("... port 8000 ..." or
    // just the number); 0 when none came.
    std::uint16_t waitForPort();

private:
    ChildProcess child_;
};

// The path of a program: /usr/bin first (so a user without the caller's
// PATH tools still finds it), then PATH.
std::string programPath(const std::string& name);

// A fresh self-signed certificate and key for "localhost" in a temporary folder.
struct SelfSignedCertificate {
    SelfSignedCertificate();
    TemporaryFolder folder;
    std::string certificate, key;
};

// Runs a program to completion (argument list, no shell, output discarded);
// its exit status.
int runProgram(const std::vector<std::string>& argv);

}  // namespace lanternfig::testing
