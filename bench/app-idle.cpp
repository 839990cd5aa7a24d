// What the tray application costs while it sits in the tray, with 20
// listeners in 20 processes and the default 3 s interval. Four figures of
// the running `lanternfig-app`, one run each, in this order:
//   (1) in the tray, no window open, no session bus, over SECONDS, against
//       `ss -Hltnp` run every 3 s over the same window (it reads the same
//       kernel table):  CPU    target at most 0.1 % of one core
//                       RSS    target at most 80 MiB (high-water mark)
//   (2) the same with remote access on and one paired phone connected (the
//       15-second snapshot heartbeat), its keys in a real gnome-keyring-daemon
//       on a private session bus:  the same two targets
//   (3) resident memory before the first panel opens, and after the popover
//       and the floating panel were opened and closed ten times and a closed
//       panel's window time (30 s) passed:
//                                      target at most 1.3 times the first
//   (4) then with the floating panel open, CPU over the 20 s after one new
//       server starts listening:       target at most 2 % of one core
// Every figure runs the app on X (xcb) under a private Xvfb of its own with
// a stand-in tray, so the app finds a tray at start and opens nothing by
// itself, as on a desktop; without one it would open its popover after the
// restore delay, and (1) and (2) would measure an open window. A panel-sized
// window of the app mapped at any time in (1) or (2), however briefly, ends
// the benchmark.
// Panels open and close as a person opens and closes them: the popover by the
// application's Activate on the session bus (what the tray and a second
// launch do), the floating panel by a click on the popover's detach button
// and closed by Escape once it has the focus, clicks and keys through XTEST.
//
// Run: make bench   (or build/bin/bench-app-idle [SECONDS] [--views]; --views
// measures (3) and (4) alone)
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ViewMemory.h"
#include "support/AppRun.h"
#include "support/PairedPhone.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessFigures.h"
#include "support/VirtualDisplay.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using namespace lanternfig::bench;
using namespace lanternfig::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int listenerCount = 20;
constexpr double pollSeconds = 3;
constexpr double cpuTargetPercent = 0.1;
constexpr double memoryTargetMiB = 80;
constexpr double newServerCpuTargetPercent = 2;
constexpr int panelCycles = 10;
constexpr double panelMemoryTargetRatio = 1.3;
constexpr auto newServerWindow = std::chrono::seconds(20);
// The first pass probes every listener once; the idle cost starts after it.
constexpr auto warmUp = std::chrono::seconds(8);
// A panel that opened or closed: what a person waits for before the next click.
constexpr auto panelPatience = std::chrono::seconds(15);

const char* verdict(bool met) { return met ? "ok" : "MISSED"; }

// CPU readings are whole clock ticks turned into a share of a window, so a
// reading exactly at its target may land a rounding error either side of it
// (six ticks in 60 s read "0.100 %" both ways): the same reading gets the same verdict.
bool withinTarget(double reading, double target) { return reading <= target * (1 + 1e-9); }

double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Thrown so that every child started so far is stopped on the way out.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) {
    throw Failure(what);
}

struct IdleFigures {
    double cpuPercent = 0;
    double ssPercent = 0;
    int ssRuns = 0;
    double peakMiB = 0;
    double highWaterMiB = 0;
};

// The application idles for `seconds` while `ss` runs every 3 s; `onTick`
// runs at each of those turns too.
IdleFigures measureIdle(pid_t app, int seconds, const std::function<void()>& onTick = {}) {
    IdleFigures figures;
    const double appStart = cpuSecondsOf(app);
    const double ssStart = childrenCpuSeconds();
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::seconds(seconds);
    for (auto next = begin; next < end; next += std::chrono::milliseconds(static_cast<int>(pollSeconds * 1000))) {
        std::this_thread::sleep_until(next);
        pid_t ss = spawnLogged({"/usr/bin/ss", "-Hltnp"}, {}, "/dev/null");
        int status = 0;
        ::waitpid(ss, &status, 0);
        ++figures.ssRuns;
        figures.peakMiB = std::max(figures.peakMiB, statusMiB(app, "VmRSS"));
        if (onTick) onTick();
    }
    std::this_thread::sleep_until(end);
    figures.cpuPercent = 100.0 * (cpuSecondsOf(app) - appStart) / seconds;
    figures.ssPercent = 100.0 * (childrenCpuSeconds() - ssStart) / seconds;
    figures.highWaterMiB = statusMiB(app, "VmHWM");
    return figures;
}

void printIdle(const char* title, const IdleFigures& figures, bool withSs) {
    std::printf("%s\n", title);
    std::printf("  lanternfig-app CPU        %8.3f %% of one core   target <= %.1f %%  %s\n", figures.cpuPercent,
                cpuTargetPercent, verdict(withinTarget(figures.cpuPercent, cpuTargetPercent)));
    if (withSs) {
        std::printf("  ss -Hltnp every 3 s CPU   %8.3f %% of one core (%d runs)\n", figures.ssPercent, figures.ssRuns);
    }
    std::printf("  lanternfig-app resident   %8.1f MiB sampled peak, %.1f MiB high-water mark   target <= %.0f MiB  %s\n",
                figures.peakMiB, figures.highWaterMiB, memoryTargetMiB,
                verdict(figures.highWaterMiB <= memoryTargetMiB));
}

// The idle figures are about the app with no window open: one that showed
// since the last look, however briefly, makes them meaningless.
void failOnShownPanels(VirtualDisplay& display, const AppRun& app, const std::string& when) {
    const auto mapped = display.panelsMappedOf("lanternfig-app");
    if (mapped.empty()) return;
    std::string sizes;
    for (const auto& frame : mapped) {
        sizes += " " + std::to_string(frame.width) + "x" + std::to_string(frame.height);
    }
    fail("a window of lanternfig-app showed " + when + " (" + std::to_string(mapped.size()) + ":" + sizes +
         "), so the figures would not be those of the app idle in its tray\n" + app.log());
}

// (1) The plain idle application in its tray: no session bus.
void idleWithoutSync(int seconds) {
    VirtualDisplay display;
    display.noteMappings();
    AppRun app("{}", {"QT_QPA_PLATFORM=xcb", display.environmentEntry(),
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lanternfig-bench"});
    app.start();
    std::this_thread::sleep_for(warmUp);
    failOnShownPanels(display, app, "before the measured window");
    const IdleFigures figures =
        measureIdle(app.pid(), seconds, [&] { failOnShownPanels(display, app, "in the measured window"); });
    failOnShownPanels(display, app, "in the measured window");
    const bool clean = app.stop();
    printIdle("(1) idle in the tray (Xvfb), no window, no session bus, no sync", figures, true);
    std::printf("  lanternfig-app exit       %s\n", clean ? "clean" : "NOT CLEAN");
}

// (2) Remote access on, one paired phone connected.
void idleWithPairedPhone(int seconds, const PrivateSessionBus& bus) {
    VirtualDisplay display;
    display.noteMappings();
    AppRun app(R"({"remoteAccessEnabled": true})",
               {"QT_QPA_PLATFORM=xcb", display.environmentEntry(), bus.environmentEntry()});
    PairedPhone phone(app.environment(), app.dataFolder());
    app.start();
    static const std::regex listening("LFNET listening on port ([0-9]+)");
    auto port = app.waitForLog(listening, std::chrono::seconds(60));
    if (!port) fail("the application with remote access on never listened:\n" + app.log());
    phone.connect(static_cast<std::uint16_t>(std::stoi((*port)[1])));
    if (!waitUntil([&] { return phone.lastSnapshotSequence().has_value(); }, std::chrono::seconds(60))) {
        fail("the paired phone got no snapshot:\n" + app.log());
    }
    std::this_thread::sleep_for(warmUp);
    failOnShownPanels(display, app, "before the measured window");
    // Snapshots come every 15 s while nothing changes: a look every 3 s sees each.
    auto last = phone.lastSnapshotSequence();
    int snapshots = 0;
    const IdleFigures figures = measureIdle(app.pid(), seconds, [&] {
        const auto now = phone.lastSnapshotSequence();
        if (now != last) ++snapshots;
        last = now;
        failOnShownPanels(display, app, "in the measured window");
    });
    failOnShownPanels(display, app, "in the measured window");
    const bool clean = app.stop();
    printIdle("(2) idle in the tray (Xvfb), remote access on, one paired phone connected", figures, false);
    std::printf("  snapshots the phone took  %8d in %d s (the heartbeat sends one every 15 s)\n", snapshots, seconds);
    std::printf("  lanternfig-app exit       %s\n", clean ? "clean" : "NOT CLEAN");
}

// (3) and (4): the panels under a private X server.
void panels(const PrivateSessionBus& bus) {
    VirtualDisplay display;
    AppRun app("{}", {display.environmentEntry(), bus.environmentEntry(), "QT_QPA_PLATFORM=xcb"});
    app.start();
    if (!bus.waitForOwner("dev.lanternfig.Lanternfig", std::chrono::seconds(30))) {
        fail("the application never took its name on the private bus:\n" + app.log());
    }
    std::this_thread::sleep_for(warmUp);
    if (!display.shownPanelsOf("lanternfig-app").empty()) fail("a panel opened by itself (no tray seen?)");
    const double before = statusMiB(app.pid(), "VmRSS");
    // The part no other process shares: the heap and what the app mapped itself.
    const double beforeAnonymous = statusMiB(app.pid(), "RssAnon");

    auto panels = [&] { return display.shownPanelsOf("lanternfig-app"); };
    // The popover opens by the app's Activate, as a tray click opens it.
    auto openPopover = [&] {
        if (!panels().empty()) fail("a panel showed before the popover was asked for");
        if (!bus.activateApplication()) fail("Activate was not answered");
        std::optional<VirtualDisplay::Frame> popover;
        waitUntil(
            [&] {
                const auto shown = panels();
                if (shown.size() == 1) popover = shown.front();
                return popover.has_value();
            },
            panelPatience);
        if (!popover) fail("the popover did not open\n" + app.log());
        return *popover;
    };
    // A person's action, made again when the app did not take it (under load
    // a click sometimes lands while the window is still being laid out), as
    // a person would, and counted.
    int actionsAgain = 0;
    auto act = [&](const std::function<void()>& action, bool floatingOpens, const std::string& what) {
        bool toggled = false;
        for (int attempt = 0; attempt < 3 && !toggled; ++attempt) {
            // The window shows and settles (the popover's height follows the list) first.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            if (attempt > 0) ++actionsAgain;
            action();
            toggled = waitUntil([&] { return app.floatingOpenInSettings() == floatingOpens; },
                                std::chrono::seconds(5));
        }
        if (!toggled) fail(what + " (3 times)\n" + app.log());
    };
    // The popover's detach button: the floating panel opens, the popover goes.
    // Its header's buttons are 24 px wide, 8 px apart, 14 px from the right
    // edge and 12 px from the top; detach is the second from the right.
    auto detach = [&](VirtualDisplay::Frame popover) {
        act(
            [&] {
                for (const auto& frame : panels()) {
                    if (frame.window == popover.window) popover = frame;
                }
                display.click(popover.x + popover.width - 14 - 12 - (24 + 8), popover.y + 12 + 12);
            },
            true, "a click on the popover's detach button did not open the floating panel");
        std::optional<VirtualDisplay::Frame> floating;
        waitUntil(
            [&] {
                const auto shown = panels();
                if (shown.size() == 1 && shown.front().window != popover.window) floating = shown.front();
                return floating.has_value();
            },
            panelPatience);
        if (!floating) fail("the popover stayed open after the detach button, or no floating panel showed");
        return *floating;
    };
    // Escape in the floating panel closes it.
    auto closeFloating = [&](const VirtualDisplay::Frame& floating) {
        act([&] { display.typeInto(floating.window, "Escape"); }, false,
            "Escape in the floating panel did not close it");
        if (!waitUntil([&] { return panels().empty(); }, panelPatience)) fail("the floating panel stayed");
    };

    for (int cycle = 0; cycle < panelCycles; ++cycle) {
        closeFloating(detach(openPopover()));
    }
    // A closed panel keeps its window for a while (a panel glanced at again
    // shows within a frame); what it holds goes back when the window goes.
    std::this_thread::sleep_for(ViewMemory::closedWindowLife + std::chrono::seconds(3));
    const double after = statusMiB(app.pid(), "VmRSS");
    const double afterAnonymous = statusMiB(app.pid(), "RssAnon");

    detach(openPopover());
    std::this_thread::sleep_for(warmUp);
    const double quietStart = cpuSecondsOf(app.pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double quietPercent = 100.0 * (cpuSecondsOf(app.pid()) - quietStart) / 10;
    const double start = cpuSecondsOf(app.pid());
    auto newcomer = ListenerProcess::start({});
    std::this_thread::sleep_for(newServerWindow);
    const double newServerPercent = 100.0 * (cpuSecondsOf(app.pid()) - start) / newServerWindow.count();
    const bool clean = app.stop();

    // The app draws its views with the CPU unless a backend is asked for.
    const char* backend = std::getenv("QT_QUICK_BACKEND");
    std::printf("(3) popover and floating panel opened and closed %d times (Xvfb, %s scene graph)\n", panelCycles,
                backend && *backend ? backend : "software");
    std::printf("  resident before           %8.1f MiB   (actions made again: %d)\n", before, actionsAgain);
    std::printf("    of it anonymous         %8.1f MiB before, %.1f MiB after (the rest: pages of mapped files)\n",
                beforeAnonymous, afterAnonymous);
    std::printf("  resident after            %8.1f MiB = %.2f x   target <= %.1f x  %s\n", after, after / before,
                panelMemoryTargetRatio, verdict(after <= panelMemoryTargetRatio * before));
    std::printf("(4) floating panel open\n");
    std::printf("  CPU, nothing changing     %8.3f %% of one core over 10 s\n", quietPercent);
    std::printf("  CPU, a new server         %8.3f %% of one core over the %lld s after it started   "
                "target <= %.0f %%  %s\n",
                newServerPercent, static_cast<long long>(newServerWindow.count()), newServerCpuTargetPercent,
                verdict(newServerPercent <= newServerCpuTargetPercent));
    std::printf("  lanternfig-app exit       %s\n", clean ? "clean" : "NOT CLEAN");
}

// On a shared machine other programs' servers come and go, and each is a
// change the app scans, probes and shows. As root the benchmark takes a
// network namespace of its own (loopback only), so the app sees its own 20
// listeners and nothing else; otherwise it says that it shares the machine's.
std::string ownNetwork() {
    if (::geteuid() != 0) return "shares the machine's network: other servers' changes count too (run as root to isolate)";
    if (::unshare(CLONE_NEWNET) != 0) return std::string("shares the machine's network: unshare: ") + std::strerror(errno);
    ChildProcess up = ChildProcess::start({"/usr/sbin/ip", "link", "set", "lo", "up"});
    if (up.wait() != 0) fail("ip link set lo up failed in the benchmark's own network namespace");
    return "in a network namespace of its own: only its own servers";
}

int run(int seconds, bool viewsOnly) {
    const std::string network = ownNetwork();
    std::vector<ListenerProcess> listeners;
    for (int i = 0; i < listenerCount; ++i) listeners.push_back(ListenerProcess::start({}));
    std::printf("%d listeners in %d processes, poll every %.0f s, idle windows of %d s, %s\n", listenerCount,
                listenerCount, pollSeconds, seconds, network.c_str());
    std::fflush(stdout);

    if (!viewsOnly) idleWithoutSync(seconds);
    std::fflush(stdout);
    TemporaryFolder busFolder;
    PrivateSessionBus bus(busFolder.path().string());
    if (!viewsOnly) idleWithPairedPhone(seconds, bus);
    std::fflush(stdout);
    panels(bus);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool viewsOnly = argc > 1 && std::string(argv[argc - 1]) == "--views";
    const int numbers = argc - 1 - (viewsOnly ? 1 : 0);
    const int seconds = numbers > 0 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0 || numbers > 1) {
        std::fprintf(stderr, "usage: bench-app-idle [SECONDS] [--views]\n");
        return 2;
    }
    try {
        return run(seconds, viewsOnly);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench-app-idle: %s\n", failure.what());
        return 1;
    }
}
