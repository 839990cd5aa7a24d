/*
 * Backs the Notifications tab in two independent parts: the event switches, read from and written
 * to the store, and the permission section, derived from one cached status. Answers from the
 * notifier, whether followed, asked for or requested, end in setStatus, which tells the view. The
 * label, the glyph, the button and what a press does are all looked up with
 * NotificationsTab::permission from that status, so they match each other.
 */
#include "SettingsWindow/NotificationsTabModel.h"

#include "Settings/SettingsStore.h"
#include "SettingsWindow/TabText.h"
#include "SettingsWindow/NotificationsTab.h"

namespace lanternfig {

// The notifier is used at once, so it must not be null. Until it answers, the status is
// notDetermined, for which the section offers the allow button.
NotificationsTabModel::NotificationsTabModel(SettingsStore& store, std::shared_ptr<Notifying> notifier,
                                             QObject* parent)
    : QObject(parent), store_(store), notifier_(std::move(notifier)) {
    connect(&store_, &SettingsStore::notificationsChanged, this, &NotificationsTabModel::switchesChanged);
    // A service that starts or stops while the window is open shows at once.
    notifier_->followAuthorization(this, [this](NotificationAuthorization status) { setStatus(status); });
}

bool NotificationsTabModel::newServer() const { return store_.notifications().newServer; }
bool NotificationsTabModel::disappeared() const { return store_.notifications().disappeared; }
bool NotificationsTabModel::respawned() const { return store_.notifications().respawned; }
bool NotificationsTabModel::remoteKill() const { return store_.notifications().remoteKill; }

void NotificationsTabModel::setNewServer(bool on) { setSwitch(&NotificationSettings::newServer, on); }
void NotificationsTabModel::setDisappeared(bool on) { setSwitch(&NotificationSettings::disappeared, on); }
void NotificationsTabModel::setRespawned(bool on) { setSwitch(&NotificationSettings::respawned, on); }
void NotificationsTabModel::setRemoteKill(bool on) { setSwitch(&NotificationSettings::remoteKill, on); }

// The store takes the settings as a whole, so one field is changed in a fresh copy and the other
// switches keep their stored values.
void NotificationsTabModel::setSwitch(bool NotificationSettings::*event, bool on) {
    NotificationSettings settings = store_.notifications();
    settings.*event = on;
    store_.setNotifications(settings);
}

QString NotificationsTabModel::permissionText() const {
    return tabText(NotificationsTab::permission(status_).label);
}

QString NotificationsTabModel::permissionGlyph() const {
    return tabText(NotificationsTab::permission(status_).glyph);
}

QString NotificationsTabModel::permissionButton() const {
    switch (NotificationsTab::permission(status_).action) {
    case NotificationsTab::PermissionAction::allow:
        return tabText(NotificationsTab::allowButton);
    case NotificationsTab::PermissionAction::checkAgain:
        return tabText(NotificationsTab::checkAgainButton);
    case NotificationsTab::PermissionAction::none:
        break;
    }
    return {};
}

void NotificationsTabModel::refresh() {
    notifier_->authorizationStatus(this, [this](NotificationAuthorization status) { setStatus(status); });
}

// The action is looked up at the moment of the press, so one entry point serves both buttons. Once
// notifications are allowed, a press does nothing.
void NotificationsTabModel::activatePermission() {
    switch (NotificationsTab::permission(status_).action) {
    case NotificationsTab::PermissionAction::allow:
        notifier_->requestAuthorization(this, [this](NotificationAuthorization status) { setStatus(status); });
        break;
    case NotificationsTab::PermissionAction::checkAgain:
        refresh();
        break;
    case NotificationsTab::PermissionAction::none:
        break;
    }
}

// An answer that repeats the current status emits nothing, so asking again each time the tab is
// shown does not make the view read its texts anew.
void NotificationsTabModel::setStatus(NotificationAuthorization status) {
    if (status == status_) return;
    status_ = status;
    emit permissionChanged();
}

}  // namespace lanternfig
