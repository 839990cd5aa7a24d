// A process that listens, for tests and benchmarks that need real listeners.
//
//   lanternfig-test-listener [--listen ADDRESS]... [--port N] [--count N]
//                            [--connections N] [--children N | --handover]
//   lanternfig-test-listener --start-time PID
//
// Opens --count listeners per address (one shared port when --count is 1:
// --port, or the first port the system picks), optionally N idle loopback
// connections to them, then prints "ports P...", "children C..." and "ready"
// and waits until its standard input closes. --children forks N workers that
// hold the same sockets; --handover forks one child and closes the parent's
// copies. A line "handover" on standard input makes the parent close its
// copies later and answer "done"; "handover PORT" closes only its copy of the
// listener on PORT. --start-time prints the start time (seconds since 1970)
// and the start in ticks after boot that the inspector reads for PID.
//
// For the stop tests: --ignore-term ignores SIGTERM; --report-term prints
// "term" for each SIGTERM and runs on; --respawn keeps no socket
// in the parent, which forks one child that listens on the port and forks a new
// one on the same port whenever a child is ended by a signal, printing
// "respawned C" for it; a line "exec PATH [ARG]..." on standard input replaces
// the program in place (same pid, another executable; the listening sockets
// stay open across it). A line "name NAME" sets the process's name (its
// title) and answers "done".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Processes/ProcessInspector.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lanternfig-test-listener: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

struct Bound {
    int fd;
    std::string address;
    std::uint16_t port;
};

Bound listenOn(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) fail("bad address " + address);
        length = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) fail("bad address " + address);
        length = sizeof *v6;
    }
    int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0) fail("socket");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) < 0) fail("bind " + address);
    if (listen(fd, 1024) < 0) fail("listen");
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) < 0) fail("getsockname");
    std::uint16_t bound = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                            : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    return {fd, address, bound};
}

void connectIdle(const std::vector<Bound>& listeners, int count, std::vector<int>& held) {
    for (int i = 0; i < count; ++i) {
        const Bound& target = listeners[static_cast<std::size_t>(i) % listeners.size()];
        int family = target.address.find(':') == std::string::npos ? AF_INET : AF_INET6;
        int fd = socket(family, SOCK_STREAM, 0);
        if (fd < 0) fail("socket");
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(target.port);
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(target.port);
            v6->sin6_addr = in6addr_loopback;
            length = sizeof *v6;
        }
        if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) < 0) fail("connect");
        int accepted = accept(target.fd, nullptr, nullptr);
        if (accepted < 0) fail("accept");
        held.push_back(fd);
        held.push_back(accepted);
    }
}

// "exec PATH [ARG]...": the same process goes on as another program.
void execCommand(const std::string& command) {
    std::vector<std::string> words;
    for (std::size_t at = 5; at < command.size();) {
        std::size_t end = command.find(' ', at);
        if (end == std::string::npos) end = command.size();
        if (end > at) words.push_back(command.substr(at, end - at));
        at = end + 1;
    }
    if (words.empty()) return;
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    fail("execv " + words.front());
}

// Keeps one listener child on the port, as a process supervisor would: a child
// ended by a signal is replaced at once. The current child alone reads standard
// input; when it closes, the child ends by itself and so does the supervisor.
[[noreturn]] void superviseListener(const std::string& address, std::uint16_t port) {
    if (port == 0) {
        Bound probe = listenOn(address, 0);
        port = probe.port;
        close(probe.fd);
    }
    const pid_t supervisor = getpid();
    for (bool first = true;; first = false) {
        pid_t child = fork();
        if (child < 0) fail("fork");
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != supervisor) _exit(0);
            Bound bound = listenOn(address, port);
            std::string line = first ? "ports " + std::to_string(bound.port) + "\nchildren " +
                                           std::to_string(getpid()) + "\nready\n"
                                     : "respawned " + std::to_string(getpid()) + "\n";
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
            char buffer[64];
            while (read(STDIN_FILENO, buffer, sizeof buffer) > 0 || errno == EINTR) {
            }
            _exit(0);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFSIGNALED(status)) std::exit(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Never outlive the test that started us.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::string> addresses;
    std::uint16_t port = 0;
    int count = 1, connections = 0, children = 0;
    bool handover = false, respawn = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value for %s\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--listen") addresses.push_back(next());
        else if (arg == "--port") port = static_cast<std::uint16_t>(std::stoi(next()));
        else if (arg == "--count") count = std::stoi(next());
        else if (arg == "--connections") connections = std::stoi(next());
        else if (arg == "--children") children = std::stoi(next());
        else if (arg == "--handover") handover = true;
        else if (arg == "--respawn") respawn = true;
        else if (arg == "--ignore-term") signal(SIGTERM, SIG_IGN);
        else if (arg == "--report-term") {
            struct sigaction report {};
            report.sa_handler = [](int) {
                constexpr char line[] = "term\n";
                [[maybe_unused]] auto written = ::write(STDOUT_FILENO, line, sizeof line - 1);
            };
            report.sa_flags = SA_RESTART;
            sigaction(SIGTERM, &report, nullptr);
        }
        else if (arg == "--start-time") {
            auto identity = lanternfig::ProcessInspector::identity(std::stoi(next()));
            if (!identity || !identity->startTime || !identity->startTicks) return 1;
            std::printf("%llu %llu\n", static_cast<unsigned long long>(*identity->startTime),
                        static_cast<unsigned long long>(*identity->startTicks));
            return 0;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (addresses.empty()) addresses.push_back("127.0.0.1");
    if (respawn) superviseListener(addresses.front(), port);

    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    std::vector<Bound> listeners;
    for (const auto& address : addresses) {
        for (int i = 0; i < count; ++i) {
            listeners.push_back(listenOn(address, count == 1 ? port : 0));
            if (count == 1 && port == 0) port = listeners.back().port;
        }
    }
    std::vector<int> held;
    if (connections > 0) connectIdle(listeners, connections, held);

    std::vector<pid_t> workers;
    const int forks = handover ? 1 : children;
    for (int i = 0; i < forks; ++i) {
        pid_t pid = fork();
        if (pid < 0) fail("fork");
        if (pid == 0) {
            // Workers leave standard input to the parent, which ends them.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(STDIN_FILENO);
            for (;;) pause();
        }
        workers.push_back(pid);
    }
    if (handover) {
        for (auto& listener : listeners) {
            close(listener.fd);
            listener.fd = -1;
        }
    }

    std::string line = "ports";
    for (const auto& listener : listeners) line += " " + std::to_string(listener.port);
    line += "\nchildren";
    for (pid_t pid : workers) line += " " + std::to_string(pid);
    line += "\nready\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);

    // Commands, one per line, until standard input closes.
    std::string pending;
    char buffer[256];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
            std::string command = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (command.rfind("exec ", 0) == 0) execCommand(command);
            if (command.rfind("name ", 0) == 0) {
                prctl(PR_SET_NAME, command.substr(5).c_str());
                std::fputs("done\n", stdout);
                std::fflush(stdout);
            }
            if (command == "handover" || command.rfind("handover ", 0) == 0) {
                const std::string only = command.size() > 9 ? command.substr(9) : std::string();
                for (auto& listener : listeners) {
                    if (!only.empty() && std::to_string(listener.port) != only) continue;
                    if (listener.fd >= 0) close(listener.fd);
                    listener.fd = -1;
                }
                std::fputs("done\n", stdout);
                std::fflush(stdout);
            }
        }
    }
    for (pid_t pid : workers) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return 0;
}
