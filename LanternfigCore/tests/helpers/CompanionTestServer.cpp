// A Companion socket server for tests that need one in a process of its own:
//   lanternfig-companion-test-server --socket PATH [--allow EXECUTABLE]...
// Prints "ready <pid>" once it listens and serves until SIGTERM or SIGINT, or
// until its standard input closes; then stops the server (which removes the
// socket file) and prints "stopped".
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Companion/CompanionServer.h"
#include "Companion/CompanionService.h"
#include "Companion/PeerVerifier.h"
#include "Companion/UnixSocket.h"
#include "Support/LanternfigConstants.h"

using namespace lanternfig;

int main(int argc, char** argv) {
    std::string path;
    std::vector<std::string> allowed;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--socket") == 0) path = argv[i + 1];
        if (std::strcmp(argv[i], "--allow") == 0) allowed.emplace_back(argv[i + 1]);
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: %s --socket PATH [--allow EXECUTABLE]...\n", argv[0]);
        return 2;
    }

    // Blocked before any thread starts, so only the signalfd below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    auto service = std::make_shared<CompanionService>(std::string(Lanternfig::version));
    CompanionServer server(path, std::make_shared<ExecutableVerifier>(allowed), service);
    try {
        server.start();
    } catch (const UnixSocket::SocketError& error) {
        std::printf("failed %s\n", error.textForm().c_str());
        return 1;
    }
    std::printf("ready %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);

    pollfd waits[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) continue;
        if (waits[0].revents != 0) break;
        char buffer[256];
        if (waits[1].revents != 0 && read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
    server.stop();
    std::printf("stopped\n");
    return 0;
}
