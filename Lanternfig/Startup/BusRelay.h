#pragma once

#include <QDBusConnection>
#include <QString>

#include <cstddef>
#include <optional>

// The application's own connections to the session bus (the ones that own
// its name, and the one of its tray item and notifications) run through a
// relay: a thread of the connection's own passes everything between QtDBus
// and the bus daemon through a BusFilter, which passes over a message larger
// than `limit` unread and answers a call with an error, and hands the
// daemon's messages to QtDBus one sender's at a time in turn. The connection
// stays, and so does the name: libdbus's own limit could only close it,
// which hands the name to the next program queued for it.
//
// QtDBus connects to the relay on an abstract socket with a random name,
// which exists only until this process has connected; a connection from any
// other process is refused. Nothing is made in any folder. The relay ends
// when either side closes.
namespace lanternfig::BusRelay {

// A connection named `name` to the session bus ($DBUS_SESSION_BUS_ADDRESS)
// through a relay; nothing, with the reason in `why`, when no relay could be
// set up (no address, a bus that does not answer, no socket to be had).
std::optional<QDBusConnection> connect(const QString& name, std::size_t limit, QString* why);

}  // namespace lanternfig::BusRelay
