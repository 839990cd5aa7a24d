#include "SettingsWindow/NotificationsTabModel.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "Settings/SettingsStore.h"
#include "SettingsWindow/TabText.h"
#include "SettingsWindow/NotificationsTab.h"

namespace lanternfig {

NotificationsTabModel::NotificationsTabModel(SettingsStore& store, std::shared_ptr<Notifying> notifier,
                                             SettingsOpener openSettings, QObject* parent)
    : QObject(parent), store_(store), notifier_(std::move(notifier)), openSettings_(std::move(openSettings)) {
    connect(&store_, &SettingsStore::notificationsChanged, this, &NotificationsTabModel::switchesChanged);
}

NotificationsTabModel::SettingsOpener NotificationsTabModel::desktopSettingsOpener() {
    struct Candidate {
        const char* program;
        const char* argument;
    };
    // Started from an argument list, found on PATH: nothing here is outside text.
    static constexpr Candidate candidates[] = {
        {"gnome-control-center", "notifications"},
        {"systemsettings", "kcm_notifications"},
    };
    for (const Candidate& candidate : candidates) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
        if (path.isEmpty()) continue;
        return [path, argument = QString::fromLatin1(candidate.argument)] {
            QProcess::startDetached(path, {argument});
        };
    }
    return {};
}

bool NotificationsTabModel::newServer() const { return store_.notifications().newServer; }
bool NotificationsTabModel::disappeared() const { return store_.notifications().disappeared; }
bool NotificationsTabModel::respawned() const { return store_.notifications().respawned; }
bool NotificationsTabModel::remoteKill() const { return store_.notifications().remoteKill; }

void NotificationsTabModel::setNewServer(bool on) { setSwitch(&NotificationSettings::newServer, on); }
void NotificationsTabModel::setDisappeared(bool on) { setSwitch(&NotificationSettings::disappeared, on); }
void NotificationsTabModel::setRespawned(bool on) { setSwitch(&NotificationSettings::respawned, on); }
void NotificationsTabModel::setRemoteKill(bool on) { setSwitch(&NotificationSettings::remoteKill, on); }

void NotificationsTabModel::setSwitch(bool NotificationSettings::*event, bool on) {
    NotificationSettings settings = store_.notifications();
    settings.*event = on;
    store_.setNotifications(settings);
}

QString NotificationsTabModel::permissionText() const {
    return tabText(NotificationsTab::permission(status_, bool(openSettings_)).label);
}

QString NotificationsTabModel::permissionGlyph() const {
    return tabText(NotificationsTab::permission(status_, bool(openSettings_)).glyph);
}

QString NotificationsTabModel::permissionButton() const {
    switch (NotificationsTab::permission(status_, bool(openSettings_)).action) {
    case NotificationsTab::PermissionAction::allow:
        return tabText(NotificationsTab::allowButton);
    case NotificationsTab::PermissionAction::openSettings:
        return tabText(NotificationsTab::openSettingsButton);
    case NotificationsTab::PermissionAction::none:
        break;
    }
    return {};
}

void NotificationsTabModel::refresh() {
    notifier_->authorizationStatus(this, [this](NotificationAuthorization status) { setStatus(status); });
}

void NotificationsTabModel::activatePermission() {
    switch (NotificationsTab::permission(status_, bool(openSettings_)).action) {
    case NotificationsTab::PermissionAction::allow:
        notifier_->requestAuthorization(this, [this](NotificationAuthorization status) { setStatus(status); });
        break;
    case NotificationsTab::PermissionAction::openSettings:
        openSettings_();
        break;
    case NotificationsTab::PermissionAction::none:
        break;
    }
}

void NotificationsTabModel::setStatus(NotificationAuthorization status) {
    if (status == status_) return;
    status_ = status;
    emit permissionChanged();
}

}  // namespace lanternfig
