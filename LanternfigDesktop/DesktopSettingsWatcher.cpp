/*
 * Keeps one current set of accessibility preferences and signals when it changes. The constructor
 * subscribes to the portal and asks for all values, and falls back to the KDE file when the bus is
 * not connected or the reply is unusable. Each source edits a copy of current_ and hands it to
 * update(), the one place that stores and emits. Portal values arrive through the event loop after
 * shared() has returned, so callers need changed() as well as current().
 */
#include "DesktopSettingsWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>

namespace lanternfig {

namespace {

constexpr char portalService[] = "org.freedesktop.portal.Desktop";
constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char portalInterface[] = "org.freedesktop.portal.Settings";

}  // namespace

DesktopSettingsWatcher& DesktopSettingsWatcher::shared() {
    // Never deleted, so it is not torn down during static destruction, when the application and
    // the bus may already be gone.
    static auto* watcher = new DesktopSettingsWatcher;
    return *watcher;
}

DesktopSettingsWatcher::DesktopSettingsWatcher() {
    // Without an address there is no session to read, and asking the bus
    // library anyway could start a bus daemon of its own.
    QDBusConnection bus = qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
                              ? QDBusConnection(QString())
                              : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        readKdeGlobals();
        return;
    }
    // Subscribed before the first reading, so a change made while that reading is under way is not
    // lost.
    bus.connect(portalService, portalPath, portalInterface, "SettingChanged", this, SLOT(settingChanged(QDBusMessage)));

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, "ReadAll");
    call << DesktopAccessibility::namespaces();
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(portalPatience.count())), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // A timeout arrives here as an error message, just like a portal that does not exist.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            readKdeGlobals();
            return;
        }
        // a{sa{sv}}: namespace to (key to value).
        const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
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

void DesktopSettingsWatcher::readKdeGlobals() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/kdeglobals";
    if (!files_) {
        // KDE rewrites the file whole, so the watch is renewed on each change.
        files_ = new QFileSystemWatcher(this);
        connect(files_, &QFileSystemWatcher::fileChanged, this, [this, path] {
            // A file that was replaced drops out of the watcher's list, and is added again only if
            // it exists by now.
            if (!files_->files().contains(path) && QFileInfo::exists(path)) files_->addPath(path);
            DesktopAccessibility next = current_;
            // applyKdeGlobals() leaves the field alone when the key is gone, so without the reset
            // a deleted key would keep its old factor.
            next.kdeAnimationFactor.reset();
            next.applyKdeGlobals(path);
            update(next);
        });
    }
    if (QFileInfo::exists(path)) files_->addPath(path);
    DesktopAccessibility next = current_;
    next.applyKdeGlobals(path);
    update(next);
}

void DesktopSettingsWatcher::update(DesktopAccessibility next) {
    // Stops here when nothing differs, so repeated or unknown settings do not reach listeners.
    if (next == current_) return;
    current_ = next;
    emit changed(current_);
}

}  // namespace lanternfig
