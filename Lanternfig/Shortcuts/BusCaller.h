#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>
#include <sys/types.h>

#include "Companion/PeerVerdict.h"

// Who sent a call on the bus, as the bus daemon knows it, and whether the
// caller rule (CallerRule: this user, outside any sandbox) admits it. The
// application asks before it acts for a caller: stops a server, opens or
// copies its address.
namespace lanternfig::BusCaller {

struct Credentials {
    std::optional<uid_t> uid;
    std::optional<pid_t> pid;  // absent when the daemon could not see it

    bool operator==(const Credentials&) const = default;
};

// UnixUserID and ProcessID of an answer of
// org.freedesktop.DBus.GetConnectionCredentials; a pid of 0 is none.
Credentials credentialsFrom(const QVariantMap& answer);

// The rule's verdict on the connection `sender`, whose credentials are
// asked of the bus through `bus` (waiting at most `patience`). A sender the
// bus cannot vouch for (it has left, or the answer is not one) is refused: a
// caller that sends and leaves at once must not slip past the check.
// Nothing when the bus did not answer in time: nobody was judged, and the
// caller may well ask again.
std::optional<PeerVerdict> judge(const QDBusConnection& bus, const QString& sender,
                                 std::chrono::milliseconds patience);

}  // namespace lanternfig::BusCaller
