#include "SettingsWindow/NotificationsTab.h"

namespace lanternfig::NotificationsTab {

PermissionContent permission(NotificationAuthorization status) {
    switch (status) {
    case NotificationAuthorization::authorized:
        return {"Notifications are allowed", "check-circle", PermissionAction::none};
    case NotificationAuthorization::denied:
        // Nobody turns them off here: nothing owns the service's name on the
        // bus, and no settings program can start one. The tab follows the
        // name by itself; the button asks the bus again for the user who
        // just started one and wants to be sure.
        return {"No notification service is running on this desktop", "bell-off", PermissionAction::checkAgain};
    case NotificationAuthorization::notDetermined:
        break;
    }
    return {"", "", PermissionAction::allow};
}

}  // namespace lanternfig::NotificationsTab
