/*
 * Runs lanternfig-app as a child process whose home, XDG folders and settings file lie in a
 * temporary folder, and follows it through its log file. The constructor writes the settings and
 * builds the environment, start spawns the app with them, and stop ends it and keeps the result.
 * The log and settings queries read the files afresh, so they show what the app has written so
 * far.
 */
#include "AppRun.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "ProcessFigures.h"
#include "testing/ChildProcess.h"

namespace lanternfig::bench {

// The condition is tried at least once, even with a limit of zero. The deadline is checked only
// between tries, so a slow condition can overrun it.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

AppRun::AppRun(const std::string& settingsJson, std::vector<std::string> environment) {
    std::filesystem::create_directories(home_.path() / "config/lanternfig");
    std::filesystem::create_directories(home_.path() / "data/lanternfig");
    std::filesystem::permissions(home_.path() / "data/lanternfig", std::filesystem::perms::owner_all);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // start can run.
    std::ofstream(home_.path() / "config/lanternfig/settings.json") << settingsJson;
    const std::string runtime = home_.folder("runtime");
    // The XDG base directory specification demands a runtime folder that only its owner can
    // access.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment_ = {"HOME=" + home_.folder("home"), "XDG_CONFIG_HOME=" + home_.folder("config"),
                    "XDG_DATA_HOME=" + home_.folder("data"), "XDG_CACHE_HOME=" + home_.folder("cache"),
                    "XDG_RUNTIME_DIR=" + runtime};
    environment_.insert(environment_.end(), environment.begin(), environment.end());
}

void AppRun::start() { pid_ = spawnLogged({testing::binDir() + "/lanternfig-app"}, environment_, logPath()); }

std::optional<std::smatch> AppRun::waitForLog(const std::regex& pattern, std::chrono::seconds limit) {
    std::optional<std::smatch> found;
    waitUntil(
        [&] {
            std::ifstream log(logPath());
            // A std::smatch points into the string that was searched, so the text is kept in the
            // member rather than in a local. The next call replaces it and invalidates the matches
            // returned earlier.
            log_.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
            std::smatch match;
            if (!std::regex_search(log_, match, pattern)) return false;
            found = match;
            return true;
        },
        limit);
    return found;
}

std::string AppRun::log() const {
    std::ifstream log(logPath());
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

bool AppRun::floatingOpenInSettings() const {
    std::ifstream file(settingsFile());
    // Parsing without exceptions turns a missing or half-written file into a discarded value,
    // reported as not open.
    auto settings = nlohmann::json::parse(file, nullptr, false);
    if (settings.is_discarded() || !settings.contains("floatingPanel")) return false;
    return settings["floatingPanel"].value("isOpen", false);
}

bool AppRun::stop() {
    // Makes a second call, such as the destructor's, return the remembered result. It also keeps
    // -1 away from kill, which would signal every process the user may signal.
    if (pid_ <= 0) return clean_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // Death by the signal itself does not count as clean: the app has to handle SIGTERM and exit
    // with 0.
    clean_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return clean_;
}

}  // namespace lanternfig::bench
