/*
 * Asks the bus daemon for a sender's credentials and hands them to the caller rule. There are
 * three outcomes: the rule's verdict, a refusal when no uid could be read, or nothing when the
 * daemon was too slow.
 */
#include "Shortcuts/BusCaller.h"

#include <QDBusArgument>
#include <QDBusMessage>

#include "Companion/CallerRule.h"

namespace lanternfig::BusCaller {

Credentials credentialsFrom(const QVariantMap& answer) {
    Credentials credentials;
    bool ok = false;
    // A missing entry leaves ok false and the field empty. A uid of 0 is kept, since it is a real
    // user, unlike a pid of 0.
    if (auto uid = answer.value(QStringLiteral("UnixUserID")).toUInt(&ok); ok) credentials.uid = static_cast<uid_t>(uid);
    if (auto pid = answer.value(QStringLiteral("ProcessID")).toUInt(&ok); ok && pid > 0) {
        credentials.pid = static_cast<pid_t>(pid);
    }
    return credentials;
}

std::optional<PeerVerdict> judge(const QDBusConnection& bus, const QString& sender,
                                 std::chrono::milliseconds patience) {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionCredentials"));
    ask << sender;
    QDBusMessage reply = bus.call(ask, QDBus::Block, static_cast<int>(patience.count()));
    // Only a late answer counts as unjudged. Other errors fall through with no uid and end as a
    // refusal below.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
         reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))) {
        return std::nullopt;
    }
    Credentials credentials;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        credentials = credentialsFrom(qdbus_cast<QVariantMap>(reply.arguments().front()));
    }
    if (!credentials.uid) return PeerVerdict::denied("could not identify the calling process");
    return CallerRule::judge(*credentials.uid, credentials.pid, "Lanternfig");
}

}  // namespace lanternfig::BusCaller
