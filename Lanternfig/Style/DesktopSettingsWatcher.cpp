/*
 * Keeps a copy of the desktop's accessibility settings, read from the desktop portal over the
 * session bus, and emits a signal when it changes. The constructor subscribes to changes and then
 * asks for all current values; both paths apply what they receive to a copy of current_ and hand
 * it to update(). With no bus or no valid reply, the defaults stay.
 */
#include "DesktopSettingsWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace lanternfig {

namespace {

constexpr char portalService[] = "org.freedesktop.portal.Desktop";
constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char portalInterface[] = "org.freedesktop.portal.Settings";

}  // namespace

DesktopSettingsWatcher& DesktopSettingsWatcher::shared() {
    // Created on first use and never deleted, so references to it stay valid until the process
    // ends.
    static auto* watcher = new DesktopSettingsWatcher;
    return *watcher;
}

DesktopSettingsWatcher::DesktopSettingsWatcher() {
    // Without an address there is no session to read, and asking the bus
    // library anyway could start a bus daemon of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the read, so a change made while the read is under way is not missed. The
    // slot is named by string, so a mismatch shows only at run time.
    bus.connect(portalService, portalPath, portalInterface, "SettingChanged", this, SLOT(settingChanged(QDBusMessage)));

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, "ReadAll");
    call << DesktopAccessibility::namespaces();
    // The call does not block; after 2000 ms without a reply it finishes with an error, which the
    // type check below turns away.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        // a{sa{sv}}: namespace to (key to value).
        const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
        // Starts from the current values, so keys the reply lacks keep theirs, and the whole reply
        // causes at most one signal.
        DesktopAccessibility next = current_;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString space;
            QVariantMap values;
            argument.beginMapEntry();
            argument >> space >> values;
            argument.endMapEntry();
            for (auto it = values.cbegin(); it != values.cend(); ++it) next.apply(space, it.key(), it.value());
        }
        argument.endMap();
        update(next);
    });
}

void DesktopSettingsWatcher::settingChanged(const QDBusMessage& message) {
    // (namespace, key, value)
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 3) return;
    DesktopAccessibility next = current_;
    next.apply(arguments[0].toString(), arguments[1].toString(), arguments[2]);
    update(next);
}

void DesktopSettingsWatcher::update(DesktopAccessibility next) {
    if (next == current_) return;
    current_ = next;
    emit changed(current_);
}

}  // namespace lanternfig
