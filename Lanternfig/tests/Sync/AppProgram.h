#pragma once

// The real lanternfig-app as a child process, as the live sync tests run it:
// offscreen, its log on a pipe the test reads for the sync's lines.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>

#include "testing/ChildProcess.h"

namespace lanternfig::testing {

inline ChildProcess startApp() {
    return ChildProcess::start({binDir() + "/lanternfig-app"},
                               {.captureStderr = true, .environment = {"QT_QPA_PLATFORM=offscreen"}});
}

// The running app's sync: the port it listens on and its identity line.
struct StartedSync {
    std::uint16_t port = 0;
    std::string identity;
};

// Reads the app's log (into `transcript`) until both lines came, or 60 s passed.
inline StartedSync waitForSync(ChildProcess& app, std::string& transcript) {
    StartedSync started;
    static const std::regex listening("LFNET listening on port ([0-9]+)");
    static const std::regex identity("LFNET (identity: .*)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((started.port == 0 || started.identity.empty()) && std::chrono::steady_clock::now() < deadline) {
        auto line = app.readLine(std::chrono::seconds(60));
        if (!line) break;
        transcript += *line + "\n";
        std::smatch match;
        if (std::regex_search(*line, match, listening)) started.port = static_cast<std::uint16_t>(std::stoi(match[1]));
        if (std::regex_search(*line, match, identity)) started.identity = match[1];
    }
    return started;
}

inline void stopApp(ChildProcess& app) {
    ::kill(app.pid(), SIGTERM);
    app.readAll();
    app.wait();
}

}  // namespace lanternfig::testing
