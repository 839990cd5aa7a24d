#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "Monitoring/NotificationSettings.h"
#include "Notifications/Notifying.h"

namespace lanternfig {

class SettingsStore;

// The Notifications tab: the four switches over the store, and whether the
// desktop shows Lanternfig's notifications, read from its notification
// service each time the tab is shown and followed while the window is open.
class NotificationsTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window model")
    Q_PROPERTY(bool newServer READ newServer WRITE setNewServer NOTIFY switchesChanged)
    Q_PROPERTY(bool disappeared READ disappeared WRITE setDisappeared NOTIFY switchesChanged)
    Q_PROPERTY(bool respawned READ respawned WRITE setRespawned NOTIFY switchesChanged)
    Q_PROPERTY(bool remoteKill READ remoteKill WRITE setRemoteKill NOTIFY switchesChanged)
    Q_PROPERTY(QString permissionText READ permissionText NOTIFY permissionChanged)
    Q_PROPERTY(QString permissionGlyph READ permissionGlyph NOTIFY permissionChanged)
    Q_PROPERTY(bool permissionAllowed READ permissionAllowed NOTIFY permissionChanged)
    // "" (no button), or the button's text.
    Q_PROPERTY(QString permissionButton READ permissionButton NOTIFY permissionChanged)

public:
    NotificationsTabModel(SettingsStore& store, std::shared_ptr<Notifying> notifier, QObject* parent = nullptr);

    bool newServer() const;
    void setNewServer(bool on);
    bool disappeared() const;
    void setDisappeared(bool on);
    bool respawned() const;
    void setRespawned(bool on);
    bool remoteKill() const;
    void setRemoteKill(bool on);

    NotificationAuthorization status() const { return status_; }
    QString permissionText() const;
    QString permissionGlyph() const;
    bool permissionAllowed() const { return status_ == NotificationAuthorization::authorized; }
    QString permissionButton() const;

    // The tab was shown: the service is asked again.
    Q_INVOKABLE void refresh();
    // The permission button: asks for permission, or asks the bus again.
    Q_INVOKABLE void activatePermission();

signals:
    void switchesChanged();
    void permissionChanged();

private:
    void setStatus(NotificationAuthorization status);
    void setSwitch(bool NotificationSettings::*event, bool on);

    SettingsStore& store_;
    std::shared_ptr<Notifying> notifier_;
    NotificationAuthorization status_ = NotificationAuthorization::notDetermined;
};

}  // namespace lanternfig
