#pragma once

// Calls on the shortcuts' D-Bus interface from a connection of the test's
// own, waiting without blocking the event loop (the service may live in the
// same process).

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <string>

#include "Shortcuts/ShortcutsBus.h"
#include "Stopping/EventLoop.h"

namespace lanternfig::testing {

inline QString busString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A second connection to the session bus, as another program would have.
inline QDBusConnection callerConnection() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("lanternfig-test-caller"));
}

inline QDBusMessage callShortcut(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(busString(ShortcutsBus::serviceName),
                                                       busString(ShortcutsBus::objectPath),
                                                       busString(ShortcutsBus::interfaceName), method);
    call.setArguments(arguments);
    QDBusPendingCall pending = callerConnection().asyncCall(call, 60000);
    processEventsUntil([&] { return pending.isFinished(); }, 60);
    return pending.reply();
}

// Whether something owns the shortcuts' name, waiting up to `seconds` for it.
inline bool shortcutsOnBus(int seconds) {
    QDBusConnection bus = callerConnection();
    return processEventsUntil(
        [&] { return bus.interface()->isServiceRegistered(busString(ShortcutsBus::serviceName)).value(); }, seconds);
}

}  // namespace lanternfig::testing
