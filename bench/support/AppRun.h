#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "testing/TemporaryFolder.h"

namespace lanternfig::bench {

// Asks `condition` every 50 ms until it holds (true) or `limit` passed (false).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// One lanternfig-app with folders of its own (so it never meets the user's
// settings, keyring or a Lanternfig the user runs), its output in a log.
class AppRun {
public:
    AppRun(const std::string& settingsJson, std::vector<std::string> environment);
    ~AppRun() { stop(); }
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    const std::vector<std::string>& environment() const { return environment_; }
    std::filesystem::path dataFolder() const { return home_.path() / "data/lanternfig"; }
    std::filesystem::path settingsFile() const { return home_.path() / "config/lanternfig/settings.json"; }

    void start();
    pid_t pid() const { return pid_; }

    // The first match of `pattern` in the log within `limit`.
    std::optional<std::smatch> waitForLog(const std::regex& pattern, std::chrono::seconds limit);
    std::string log() const;

    bool floatingOpenInSettings() const;

    // Ends it (SIGTERM); whether it exited cleanly.
    bool stop();

private:
    std::string logPath() const { return (home_.path() / "app.log").string(); }

    testing::TemporaryFolder home_;
    std::vector<std::string> environment_;
    pid_t pid_ = -1;
    bool clean_ = false;
    std::string log_;
};

}  // namespace lanternfig::bench
