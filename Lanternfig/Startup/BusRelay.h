#pragma once

#include <QString>

#include <cstddef>
#include <optional>

// Every connection the application makes to the session bus (the ones that
// own its name, Qt's own, the tray's and the notifications') runs through a
// relay: a thread of the connection's own passes everything between QtDBus
// and the bus daemon through a BusFilter, which passes over a message larger
// than `limit` unread and answers a call with an error, and hands the
// daemon's messages to QtDBus one sender's at a time in turn. The connection
// stays, and so does the name: libdbus's own limit could only close it,
// which hands the name to the next program queued for it.
//
// QtDBus connects to the relays on an abstract socket with a random name; a
// connection from any other process is refused. Nothing is made in any
// folder.
namespace lanternfig::BusRelay {

// Starts relaying connections of this process to the session bus
// ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), each through a
// filter with `limit`: the address to connect to. Nothing, with the reason
// in `why`, when no relay could be set up (no address naming a local
// socket, a bus that cannot be reached, no socket to be had).
std::optional<QString> serve(std::size_t limit, QString* why);

// serve(), made the session bus of every connection libdbus makes in this
// process from now on, while the programs it starts keep the bus itself.
// Call it before any thread that reads the environment starts: it changes
// the environment for a moment. False, with the reason in `why`, when connections go to the bus
// directly.
bool routeSessionBus(std::size_t limit, QString* why);
// Whether routeSessionBus succeeded.
bool routed();

}  // namespace lanternfig::BusRelay
