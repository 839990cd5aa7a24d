#pragma once

#include <QDBusConnection>

// How much a message sent to the application can make it read. The session
// bus forwards messages of up to 128 MiB; the application reads them a few
// kilobytes per turn of its event loop, so one such message holds every call
// behind it for seconds.
namespace lanternfig::BusLimits {

// The largest message the connections that carry the application's name
// take: their calls carry a port number at most, the bus daemon's answers a
// few names. Their relay passes a larger one over unread (BusRelay).
inline constexpr long largestMessage = 64 * 1024;

// Never lets `bus` stop reading. libdbus stops reading a connection while
// the messages it received and has not yet freed exceed a limit (63 MiB),
// and resumes once they are freed; QtDBus frees them on threads of its own,
// where the resumption is lost, so the connection stayed unread for good.
void keepReading(const QDBusConnection& bus);

// keepReading, and a message over `largestMessage` closes `bus` before its
// body is read: all libdbus can do with one. Only for a connection behind a
// relay that passes on no such message (BusRelay), should it ever pass one.
void refuseLargeMessages(const QDBusConnection& bus);

}  // namespace lanternfig::BusLimits
