#pragma once

// Whether the Secret Service (a keyring daemon) answers on the session bus:
// for tests that start a real gnome-keyring-daemon on a private bus.
#include <gio/gio.h>

#include "Sync/Trust/GLibHandles.h"

namespace lanternfig::testing {

inline bool secretServiceOwned() {
    GError* raw = nullptr;
    GObjectHandle<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorHandle error(raw);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace lanternfig::testing
