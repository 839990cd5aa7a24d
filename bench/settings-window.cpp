// The settings window of the running application with a long hidden list:
// 50,000 hidden process names and 20,000 hidden ports (about 800 KB of
// settings, within the 1 MiB the file may hold), next to the same window
// with nothing hidden. Each list in an app run of its own, on X (xcb) under a
// private Xvfb with a stand-in tray, on a private session bus. The window is
// asked for as a desktop's menu asks for it (ActivateAction "preferences"),
// OPENS times, closed by Escape in between, and measured:
//   open       from the request until the window is mapped and the app has
//              answered a second request (median and slowest)
//                                       target at most 1 s
//   resident   the app's high-water mark (VmHWM) after the last opening
//                                       target under 200 MiB
//   after      resident memory once the window closed for the last time
// Run: make bench   (or build/bin/bench-settings-window [OPENS], 5 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/AppRun.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessFigures.h"
#include "support/VirtualDisplay.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using namespace lanternfig::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int hiddenNames = 50'000;
constexpr int hiddenPorts = 20'000;
constexpr double openTargetSeconds = 1;
constexpr double memoryTargetMiB = 200;
// The app's first pass and its tray icon come first.
constexpr auto warmUp = std::chrono::seconds(5);

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string settingsWith(int names, int ports) {
    nlohmann::json processNames = nlohmann::json::array();
    for (int i = 0; i < names; ++i) processNames.push_back("server" + std::to_string(i));
    nlohmann::json portNumbers = nlohmann::json::array();
    for (int port = 1; port <= ports; ++port) portNumbers.push_back(port);
    return nlohmann::json{{"listOptions",
                           {{"sort", "port"},
                            {"showNonWeb", false},
                            {"showDesktopApps", false},
                            {"hiddenPorts", portNumbers},
                            {"hiddenProcessNames", processNames}}}}
        .dump();
}

bool isSettingsWindow(const VirtualDisplay::Frame& frame) { return frame.width == 540 && frame.height == 560; }

struct Figures {
    std::vector<double> openSeconds;
    double highWaterMiB = 0;
    double afterMiB = 0;
    double beforeMiB = 0;
};

Figures measure(const PrivateSessionBus& bus, const std::string& settings, int opens) {
    VirtualDisplay display;
    AppRun app(settings, {"QT_QPA_PLATFORM=xcb", display.environmentEntry(), bus.environmentEntry()});
    app.start();
    if (!bus.waitForOwner("dev.lanternfig.Lanternfig", std::chrono::seconds(30))) {
        throw Failure("the application never took its name on the private bus:\n" + app.log());
    }
    std::this_thread::sleep_for(warmUp);
    Figures figures;
    figures.beforeMiB = statusMiB(app.pid(), "VmRSS");
    auto shownWindow = [&]() -> std::optional<VirtualDisplay::Frame> {
        for (const auto& frame : display.shownPanelsOf("lanternfig-app")) {
            if (isSettingsWindow(frame)) return frame;
        }
        return std::nullopt;
    };
    for (int open = 0; open < opens; ++open) {
        const auto start = Clock::now();
        if (!bus.activateAction("preferences")) throw Failure("ActivateAction was not answered\n" + app.log());
        std::optional<VirtualDisplay::Frame> window;
        const auto deadline = start + std::chrono::seconds(60);
        while (!(window = shownWindow()) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!window) throw Failure("the settings window did not show within 60 s\n" + app.log());
        // Shown is not yet answering: a second request is served once the
        // window's first frame is done.
        if (!bus.activateAction("preferences")) throw Failure("the second request was not answered");
        figures.openSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        figures.highWaterMiB = statusMiB(app.pid(), "VmHWM");
        display.typeInto(window->window, "Escape");
        if (!waitUntil([&] { return !shownWindow(); }, std::chrono::seconds(15))) {
            throw Failure("Escape did not close the settings window");
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    figures.afterMiB = statusMiB(app.pid(), "VmRSS");
    if (!app.stop()) throw Failure("lanternfig-app did not exit cleanly\n" + app.log());
    // A list the app did not read would measure an empty one.
    if (app.log().find("cannot be read") != std::string::npos) throw Failure("the app refused the settings\n" + app.log());
    return figures;
}

void report(const char* what, Figures figures, bool withTargets) {
    std::sort(figures.openSeconds.begin(), figures.openSeconds.end());
    const double median = figures.openSeconds[figures.openSeconds.size() / 2];
    const double slowest = figures.openSeconds.back();
    auto verdict = [&](bool met) { return withTargets ? (met ? "ok" : "MISSED") : ""; };
    std::printf("%s\n", what);
    std::printf("  open, median              %8.3f s\n", median);
    std::printf("  open, slowest             %8.3f s     target <= %.0f s  %s\n", slowest, openTargetSeconds,
                verdict(slowest <= openTargetSeconds));
    std::printf("  resident before           %8.1f MiB\n", figures.beforeMiB);
    std::printf("  resident, high-water mark %8.1f MiB   target < %.0f MiB  %s\n", figures.highWaterMiB,
                memoryTargetMiB, verdict(figures.highWaterMiB < memoryTargetMiB));
    std::printf("  resident after closing    %8.1f MiB\n", figures.afterMiB);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int opens = argc > 1 ? std::atoi(argv[1]) : 5;
    if (opens <= 0 || argc > 2) {
        std::fprintf(stderr, "usage: bench-settings-window [OPENS]\n");
        return 2;
    }
    try {
        testing::TemporaryFolder busFolder;
        PrivateSessionBus bus(busFolder.path().string());
        const std::string longList = settingsWith(hiddenNames, hiddenPorts);
        std::printf("the settings window opened %d times (Xvfb, software scene graph unless QT_QUICK_BACKEND)\n",
                    opens);
        report("nothing hidden (for reference)", measure(bus, "{}", opens), false);
        const std::string title = std::to_string(hiddenNames) + " hidden process names and " +
                                  std::to_string(hiddenPorts) + " hidden ports (" +
                                  std::to_string(longList.size() / 1000) + " KB of settings)";
        report(title.c_str(), measure(bus, longList, opens), true);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench-settings-window: %s\n", failure.what());
        return 1;
    }
}
