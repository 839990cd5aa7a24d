/*
 * Sets libdbus's receiving limits on a QtDBus connection through the handle beneath it; a
 * connection without a handle is left as it is.
 */
#include "Startup/BusLimits.h"

#include <dbus/dbus.h>

#include <limits>

namespace lanternfig::BusLimits {

namespace {

// Borrowed: QtDBus keeps the reference, so callers must not unref it.
DBusConnection* connectionOf(const QDBusConnection& bus) {
    return static_cast<DBusConnection*>(bus.internalPointer());
}

}  // namespace

void keepReading(const QDBusConnection& bus) {
    if (DBusConnection* connection = connectionOf(bus)) {
        dbus_connection_set_max_received_size(connection, std::numeric_limits<long>::max());
    }
}

void refuseLargeMessages(const QDBusConnection& bus) {
    keepReading(bus);
    if (DBusConnection* connection = connectionOf(bus)) dbus_connection_set_max_message_size(connection, largestMessage);
}

}  // namespace lanternfig::BusLimits
