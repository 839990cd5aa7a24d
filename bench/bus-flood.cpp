// bench-bus-flood [SECONDS]: the running lanternfig-app on a private session
// bus while three other connections each send it small calls that want no
// answer, as fast as the bus takes them, for SECONDS (20). Meanwhile
// `lanternfig copy` of a listener's port runs every 0.3 s, each timed as a
// whole process. Targets: the median of those copies at most 300 ms, and the
// app's resident memory 10 s after the flood within 64 MiB of what it was
// before. Exits 1 when a target is missed.
#include <dbus/dbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Shortcuts/ShortcutsBus.h"
#include "support/AppRun.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessFigures.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using namespace lanternfig::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int flooders = 3;

// Sends no-reply List calls on a connection of its own until `stop`; how many.
long flood(const std::atomic<bool>& stop) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        std::fprintf(stderr, "flood: %s\n", error.message);
        dbus_error_free(&error);
        return 0;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    long sent = 0;
    while (!stop) {
        for (int i = 0; i < 100; ++i, ++sent) {
            DBusMessage* call = dbus_message_new_method_call(
                ShortcutsBus::serviceName.data(), ShortcutsBus::objectPath.data(), ShortcutsBus::interfaceName.data(),
                "List");
            dbus_message_set_no_reply(call, TRUE);
            dbus_connection_send(connection, call, nullptr);
            dbus_message_unref(call);
        }
        dbus_connection_flush(connection);
    }
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return sent;
}

// One `lanternfig copy PORT`, timed from start to end; negative when it failed.
double copySeconds(std::uint16_t port) {
    const auto start = Clock::now();
    auto tool = testing::ChildProcess::start({testing::binDir() + "/lanternfig", "copy", std::to_string(port)},
                                             {.captureStderr = true});
    const std::string said = tool.readAll();
    const int status = tool.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
        std::printf("  copy failed (%d): %s", status, said.c_str());
        return -seconds;
    }
    return seconds;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run(double floodSeconds) {
    dbus_threads_init_default();
    testing::TemporaryFolder busFolder;
    PrivateSessionBus bus(busFolder.path().string());
    auto listener = testing::ListenerProcess::start({});
    AppRun app("{}", {"QT_QPA_PLATFORM=offscreen", bus.environmentEntry()});
    app.start();
    if (!bus.waitForOwner(std::string(ShortcutsBus::serviceName), std::chrono::seconds(60))) {
        throw std::runtime_error("lanternfig-app did not take its bus name:\n" + app.log());
    }
    std::vector<double> quiet;
    for (int i = 0; i < 5; ++i) quiet.push_back(copySeconds(listener.port()));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double before = statusMiB(app.pid(), "VmRSS");

    std::atomic<bool> stop = false;
    std::vector<long> sent(flooders);
    std::vector<std::thread> threads;
    for (int i = 0; i < flooders; ++i) threads.emplace_back([&, i] { sent[i] = flood(stop); });
    const auto end = Clock::now() + std::chrono::duration<double>(floodSeconds);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> during;
    int failed = 0;
    double peak = before;
    while (Clock::now() < end) {
        const double seconds = copySeconds(listener.port());
        failed += seconds < 0;
        during.push_back(std::abs(seconds));
        peak = std::max(peak, statusMiB(app.pid(), "VmRSS"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    stop = true;
    for (auto& thread : threads) thread.join();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double after = statusMiB(app.pid(), "VmRSS");
    const double afterCopy = copySeconds(listener.port());

    long total = 0;
    for (long n : sent) total += n;
    std::printf("flood: %d connections sent %ld no-reply calls in %.0f s (%.0f a second)\n", flooders, total,
                floodSeconds, total / floodSeconds);
    std::printf("`lanternfig copy`: quiet median %.3f s; during the flood median %.3f s, slowest %.3f s, "
                "%zu copies, %d failed (target: median at most 0.300 s, none failed); after %.3f s\n",
                median(quiet), median(during), *std::max_element(during.begin(), during.end()), during.size(),
                failed, afterCopy);
    std::printf("resident memory: %.1f MiB before, %.1f MiB at most during, %.1f MiB 10 s after "
                "(target: after within 64 MiB of before)\n",
                before, peak, after);
    const bool met = median(during) <= 0.3 && failed == 0 && after - before <= 64 && afterCopy > 0;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc > 1 ? std::atof(argv[1]) : 20.0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-bus-flood: %s\n", error.what());
        return 2;
    }
}
