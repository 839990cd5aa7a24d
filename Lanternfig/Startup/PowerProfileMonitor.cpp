/*
 * Reduces the daemon's active profile to one bool. The constructor subscribes to changes and then
 * sends an asynchronous read; replies and change signals both end in setProfile(), which emits
 * only when the bool flips.
 */
#include "Startup/PowerProfileMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace lanternfig {

PowerProfileMonitor::PowerProfileMonitor(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // Subscribed before the first read, so a change between the two is not missed.
    bus_.connect(service, path, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    read();
}

void PowerProfileMonitor::read() {
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    get << QString::fromLatin1(interface) << QString::fromLatin1(property);
    // Asking must not start the daemon: a system without it has no profiles.
    get.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        watcher->deleteLater();
        // An error, such as an absent daemon, counts as an empty profile and so as power saver
        // off.
        setProfile(reply.isError() ? QString() : reply.value().variant().toString());
    });
}

void PowerProfileMonitor::propertiesChanged(const QString& changedInterface, const QVariantMap& changed,
                                            const QStringList& invalidated) {
    if (changedInterface != QLatin1String(interface)) return;
    if (changed.contains(property)) {
        setProfile(changed.value(property).toString());
    } else if (invalidated.contains(property)) {
        // Invalidated means the value changed but was not sent along, so it is fetched.
        read();
    }
}

void PowerProfileMonitor::setProfile(const QString& profile) {
    bool powerSaver = profile == QLatin1String(powerSaverProfile);
    // A move from "balanced" to "performance" ends here: both give false.
    if (powerSaver == powerSaver_) return;
    powerSaver_ = powerSaver;
    emit powerSaverChanged();
}

}  // namespace lanternfig
