// bench-tray-churn [SECONDS]: the running lanternfig-app (offscreen, so no
// tray at start, and the app watches for one) on a private session bus
// while another connection takes the tray watcher's name and lets it go
// again as fast as the bus answers, for SECONDS (20), and reads the calls it
// gets without ever answering one. Target: the app's resident memory 30 s
// after the churn within 16 MiB of what it was before. Exits 1 when missed.
#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "Shortcuts/ShortcutsBus.h"
#include "support/AppRun.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessFigures.h"

using namespace lanternfig;
using namespace lanternfig::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

struct Churn {
    long appearances = 0;
    long registrations = 0;
};

// One call to the bus daemon about the watcher's name, waited for.
bool nameCall(DBusConnection* connection, const char* method) {
    DBusMessage* call =
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method);
    if (std::strcmp(method, "RequestName") == 0) {
        const dbus_uint32_t flags = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
        dbus_message_append_args(call, DBUS_TYPE_STRING, &watcherName, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
    } else {
        dbus_message_append_args(call, DBUS_TYPE_STRING, &watcherName, DBUS_TYPE_INVALID);
    }
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 5000, nullptr);
    dbus_message_unref(call);
    if (reply) dbus_message_unref(reply);
    return reply != nullptr;
}

// Takes and lets go of the watcher's name until `stop`; the calls that came
// meanwhile are read and left unanswered.
Churn churn(const std::atomic<bool>& stop) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        std::string why = error.message;
        dbus_error_free(&error);
        throw std::runtime_error("churn: " + why);
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    Churn done;
    while (!stop) {
        if (!nameCall(connection, "RequestName") || !nameCall(connection, "ReleaseName")) break;
        ++done.appearances;
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            if (dbus_message_is_method_call(message, watcherName, "RegisterStatusNotifierItem")) ++done.registrations;
            dbus_message_unref(message);
        }
    }
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return done;
}

int run(double churnSeconds) {
    dbus_threads_init_default();
    testing::TemporaryFolder busFolder;
    PrivateSessionBus bus(busFolder.path().string());
    AppRun app("{}", {"QT_QPA_PLATFORM=offscreen", bus.environmentEntry()});
    app.start();
    if (!bus.waitForOwner(std::string(ShortcutsBus::serviceName), std::chrono::seconds(60))) {
        throw std::runtime_error("lanternfig-app did not take its bus name:\n" + app.log());
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double before = statusMiB(app.pid(), "VmRSS");

    std::atomic<bool> stop = false;
    Churn done;
    std::thread churner([&] { done = churn(stop); });
    double peak = before;
    const auto end = Clock::now() + std::chrono::duration<double>(churnSeconds);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        peak = std::max(peak, statusMiB(app.pid(), "VmRSS"));
    }
    stop = true;
    churner.join();
    std::this_thread::sleep_for(std::chrono::seconds(30));
    const double after = statusMiB(app.pid(), "VmRSS");

    std::printf("churn: the watcher's name taken and let go %ld times in %.0f s (%.0f a second); the app sent "
                "%ld registrations\n",
                done.appearances, churnSeconds, done.appearances / churnSeconds, done.registrations);
    std::printf("resident memory: %.1f MiB before, %.1f MiB at most during, %.1f MiB 30 s after "
                "(target: after within 16 MiB of before)\n",
                before, peak, after);
    const bool met = done.appearances > 0 && after - before <= 16;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc > 1 ? std::atof(argv[1]) : 20.0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-tray-churn: %s\n", error.what());
        return 2;
    }
}
