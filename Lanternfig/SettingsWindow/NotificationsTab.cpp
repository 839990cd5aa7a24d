#include "SettingsWindow/NotificationsTab.h"

namespace lanternfig::NotificationsTab {

PermissionContent permission(NotificationAuthorization status, bool canOpenSettings) {
    switch (status) {
    case NotificationAuthorization::authorized:
        return {"Notifications are allowed", "check-circle", PermissionAction::none};
    case NotificationAuthorization::denied:
        // Nobody turns them off here: nothing owns the service's name on the bus.
        return {"No notification service is running on this desktop", "bell-off",
                canOpenSettings ? PermissionAction::openSettings : PermissionAction::none};
    case NotificationAuthorization::notDetermined:
        break;
    }
    return {"", "", PermissionAction::allow};
}

}  // namespace lanternfig::NotificationsTab
