#pragma once

#include <QDBusConnection>
#include <QString>

#include <cstddef>
#include <optional>

// The application's own connections to the session bus (the ones that own
// its name) run through a relay: a thread of the connection's own passes
// everything between QtDBus and the bus daemon through a BusFilter, which
// passes over a message larger than `limit` unread and answers a call with
// an error. The connection stays, and so does the name: libdbus's own limit
// could only close it, which hands the name to the next program queued for it.
//
// QtDBus connects to the relay on a socket in a folder of its own (mode
// 0700, in $XDG_RUNTIME_DIR when that is ours, else the temporary folder),
// which is removed as soon as this process has connected; a connection from
// any other process is refused. The relay ends when either side closes.
namespace lanternfig::BusRelay {

// A connection named `name` to the session bus ($DBUS_SESSION_BUS_ADDRESS)
// through a relay; nothing, with the reason in `why`, when no relay could be
// set up (no address, no folder for the socket, a bus that does not answer).
std::optional<QDBusConnection> connect(const QString& name, std::size_t limit, QString* why);

}  // namespace lanternfig::BusRelay
