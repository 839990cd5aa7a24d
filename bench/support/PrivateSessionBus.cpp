/*
 * Starts a dbus-daemon of its own, makes it the session bus of this process, and talks to the
 * application over it. The constructor stores the daemon's address, and each query opens a fresh
 * connection to that address, so queries share no connection state. Failures to connect or to get
 * a reply come back as false; only a daemon that prints no address throws.
 */
#include "PrivateSessionBus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "Sync/Trust/GLibHandles.h"

namespace lanternfig::bench {

PrivateSessionBus::PrivateSessionBus(const std::string& folder) {
    // Without forking, the daemon stays the direct child that daemon_ holds. Its address goes to
    // descriptor 1, the standard output read below.
    daemon_.emplace(testing::ChildProcess::start(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
         "--address=unix:path=" + folder + "/session-bus"}));
    auto line = daemon_->process().readLine(std::chrono::seconds(20));
    if (!line || line->empty()) throw std::runtime_error("dbus-daemon --session printed no address");
    // Also exported below, replacing an inherited value, so that GLib here and children started
    // later with this environment find the private bus and not the user's.
    address_ = *line;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

namespace {

// Opens a connection of its own rather than GLib's shared one. The message bus flag makes GLib
// register with the daemon, which it needs before it routes calls. On failure the handle is empty
// and the error text is dropped.
GObjectHandle<GDBusConnection> connect(const std::string& address) {
    GError* raw = nullptr;
    GObjectHandle<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    GErrorHandle error(raw);
    return bus;
}

}  // namespace

bool PrivateSessionBus::hasOwner(const std::string& name) const {
    auto bus = connect(address_);
    if (!bus) return false;
    // The call takes over the floating argument tuple, so only the reply has to be released. It
    // waits at most 2 seconds.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    // GLib writes a gboolean, which is an int; a C++ bool would be too small for it.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool PrivateSessionBus::waitForOwner(const std::string& name, std::chrono::seconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // An unreachable bus looks the same as a name without an owner, so both are tried again. A
    // query in progress at the deadline is still finished, which can stretch the wait.
    while (!hasOwner(name)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool PrivateSessionBus::activateApplication() const {
    auto bus = connect(address_);
    if (!bus) return false;
    GVariantBuilder noData;
    g_variant_builder_init(&noData, G_VARIANT_TYPE("a{sv}"));
    // With auto-start off, the bus does not launch an application that is not running; the call
    // fails and the result is false. Building the arguments also ends the builder, so it needs no
    // clearing.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "dev.lanternfig.Lanternfig", "/dev/lanternfig/Lanternfig", "org.freedesktop.Application",
        "Activate", g_variant_new("(a{sv})", &noData), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
        nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

bool PrivateSessionBus::activateAction(const std::string& action) const {
    auto bus = connect(address_);
    if (!bus) return false;
    GVariantBuilder noData;
    g_variant_builder_init(&noData, G_VARIANT_TYPE("a{sv}"));
    GVariantBuilder noParameters;
    g_variant_builder_init(&noParameters, G_VARIANT_TYPE("av"));
    // The values must follow the signature: action name, parameters, platform data. For
    // "preferences" that is the name, an empty array and an empty dictionary. True means the
    // application replied within 5 seconds, not that a window is visible.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "dev.lanternfig.Lanternfig", "/dev/lanternfig/Lanternfig", "org.freedesktop.Application",
        "ActivateAction", g_variant_new("(sava{sv})", action.c_str(), &noParameters, &noData), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace lanternfig::bench
