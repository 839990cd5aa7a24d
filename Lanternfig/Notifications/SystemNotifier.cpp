/*
 * Turns a post into two bus calls, one after the other: the bus is asked whether the notification
 * service has an owner, and only a yes leads to the Notify call. Replies come back through
 * pending-call watchers, which are deleted once read. Both outcomes of a post end in postFinished,
 * so a listener hears of dropped posts as well as shown ones.
 */
#include "Notifications/SystemNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace lanternfig {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

SystemNotifier::SystemNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

void SystemNotifier::authorizationStatus(QObject* receiver, StatusDone done) {
    if (!bus_.isConnected()) {
        // Queued, so the answer comes later from the event loop, just as it does when the bus
        // replies.
        QMetaObject::invokeMethod(
            receiver, [done = std::move(done)] { done(NotificationAuthorization::denied); }, Qt::QueuedConnection);
        return;
    }
    // The question goes to the bus daemon, not to the service, so it neither starts the service
    // nor waits on one that hangs.
    QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner");
    ask << QString::fromLatin1(service);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
            [watcher, done = std::move(done)] {
                QDBusPendingReply<bool> reply = *watcher;
                watcher->deleteLater();
                // A failed question counts as denied, the same as a name without an owner.
                done(!reply.isError() && reply.value() ? NotificationAuthorization::authorized
                                                       : NotificationAuthorization::denied);
            });
    // Without a receiver the watcher would live until the notifier goes.
    connect(receiver, &QObject::destroyed, watcher, &QObject::deleteLater);
}

void SystemNotifier::followAuthorization(QObject* receiver, StatusDone changed) {
    if (!bus_.isConnected()) return;
    // Owned by the receiver, so the watch ends with it.
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(service), bus_,
                                            QDBusServiceWatcher::WatchForOwnerChange, receiver);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, receiver,
            [changed = std::move(changed)](const QString&, const QString&, const QString& newOwner) {
                // An empty new owner means the service left the bus. A hand-over from one service
                // to another also calls `changed`, with authorized.
                changed(newOwner.isEmpty() ? NotificationAuthorization::denied : NotificationAuthorization::authorized);
            });
}

void SystemNotifier::requestAuthorization(QObject* receiver, StatusDone done) {
    authorizationStatus(receiver, std::move(done));
}

void SystemNotifier::post(const NotificationRequest& request) {
    // `request` is captured by copy, because the answer arrives after post() has returned and the
    // caller's object may be gone.
    authorizationStatus(this, [this, request](NotificationAuthorization status) {
        if (status == NotificationAuthorization::authorized) {
            send(request);
        } else {
            emit postFinished(0);
        }
    });
}

void SystemNotifier::send(const NotificationRequest& request) {
    // The arguments below must keep the order and the D-Bus types Notify expects; a plain int
    // instead of uint(0) would change the call's signature.
    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, "Notify");
    QVariantMap hints;
    hints.insert(QString::fromLatin1(threadHint), fromUtf8(request.threadID));
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(desktopEntry));
    // Services may read markup in the body; page titles and process names
    // come from outside and must show as the text they are.
    notify << QString::fromLatin1(appName) << uint(0)  // 0: a new notification, never a replacement
           << QString::fromLatin1(appIcon) << fromUtf8(request.title) << fromUtf8(request.body).toHtmlEscaped()
           << QStringList() << hints << defaultExpiry;
    // The service can leave between the owner check and this call; the bus would then start it
    // again to deliver the message.
    notify.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        QDBusPendingReply<uint> reply = *watcher;
        watcher->deleteLater();
        // The service's own ids are never 0, which leaves 0 free to mean dropped.
        emit postFinished(reply.isError() ? 0 : reply.value());
    });
}

}  // namespace lanternfig
