#pragma once

#include <QDBusConnection>
#include <QObject>

#include "Notifications/Notifying.h"

namespace lanternfig {

// Desktop notifications through the freedesktop notification service on the
// session bus. Every call is asynchronous, so a slow or hung service never
// holds up the GUI thread. Notifications are "authorized" while the service
// has an owner; posts without one are dropped silently. The service is never
// started on demand: a desktop without one has chosen to show none.
class SystemNotifier : public QObject, public Notifying {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    static constexpr const char* appName = "Lanternfig";
    // The installed icon and the desktop entry share the application id.
    static constexpr const char* appIcon = "dev.lanternfig.Lanternfig";
    static constexpr const char* desktopEntry = "dev.lanternfig.Lanternfig";
    // The thread the request belongs to, for services that group by it.
    static constexpr const char* threadHint = "x-lanternfig-thread";
    // The service's own choice of how long a notification stays.
    static constexpr int defaultExpiry = -1;

    explicit SystemNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void requestAuthorization(QObject* receiver, StatusDone done) override;
    void authorizationStatus(QObject* receiver, StatusDone done) override;
    void followAuthorization(QObject* receiver, StatusDone changed) override;
    void post(const NotificationRequest& request) override;

signals:
    // After each post: the id the service gave it, or 0 when it was dropped.
    void postFinished(uint id);

private:
    void send(const NotificationRequest& request);

    QDBusConnection bus_;
};

}  // namespace lanternfig
