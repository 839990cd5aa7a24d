// A listener for the stop tests. It listens on a free loopback port, prints
// that port on a line of its own and then waits for commands on stdin; it
// exits when stdin closes, so it never outlives the test that started it.
//
//   lanternfig-stop-target listen       exits on SIGTERM (the default action)
//   lanternfig-stop-target ignore-term  ignores SIGTERM; only SIGKILL stops it
//   lanternfig-stop-target supervise    restarts its listener child on the same
//                                       port each time the child ends; each child
//                                       prints "<port> <pid>" when it listens
//
// Command "exec PATH ARG..." replaces the program in place (same pid and start
// time, another executable).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const char* what) {
    std::perror(what);
    std::_Exit(2);
}

int listenOn(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("bind");
    if (::listen(fd, 16) != 0) die("listen");
    return fd;
}

std::uint16_t portOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) die("getsockname");
    return ntohs(address.sin_port);
}

void announce(const std::string& line) {
    std::cout << line << std::endl;
}

// Serves commands until stdin closes.
[[noreturn]] void obey() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command != "exec") continue;
        std::vector<std::string> args;
        for (std::string word; words >> word;) args.push_back(word);
        if (args.empty()) continue;
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        die("execv");
    }
    std::_Exit(0);
}

[[noreturn]] void supervise() {
    int probe = listenOn(0);
    std::uint16_t port = portOf(probe);
    ::close(probe);
    const pid_t supervisor = ::getpid();
    for (int restarts = 0; restarts < 20; ++restarts) {
        pid_t child = ::fork();
        if (child < 0) die("fork");
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != supervisor) std::_Exit(0);
            int fd = listenOn(port);
            announce(std::to_string(portOf(fd)) + " " + std::to_string(::getpid()));
            for (;;) ::pause();
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
        }
    }
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "supervise") supervise();
    if (mode == "ignore-term") {
        std::signal(SIGTERM, SIG_IGN);
    } else if (mode != "listen") {
        std::cerr << "usage: lanternfig-stop-target listen|ignore-term|supervise\n";
        return 2;
    }
    int fd = listenOn(0);
    announce(std::to_string(portOf(fd)));
    obey();
}
