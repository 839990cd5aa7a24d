#include "SettingsWindow/NotificationsTab.h"

namespace lanternfig::NotificationsTab {

PermissionContent permission(NotificationAuthorization status, bool canOpenSettings) {
    switch (status) {
    case NotificationAuthorization::authorized:
        return {"Notifications are allowed", "check-circle", PermissionAction::none};
    case NotificationAuthorization::denied:
        return {"Notifications are turned off for Lanternfig", "bell-off",
                canOpenSettings ? PermissionAction::openSettings : PermissionAction::none};
    case NotificationAuthorization::notDetermined:
        break;
    }
    return {"", "", PermissionAction::allow};
}

}  // namespace lanternfig::NotificationsTab
