#pragma once

#include <string_view>

#include "Notifications/Notifying.h"

namespace lanternfig {

// What the Notifications tab's permission section shows for each answer of
// the desktop's notification service.
namespace NotificationsTab {

enum class PermissionAction { none, allow, openSettings };

struct PermissionContent {
    std::string_view label;  // empty: no label
    std::string_view glyph;
    PermissionAction action;
};

// `canOpenSettings`: the desktop has a settings program that shows its
// notification settings; without one the denied state offers no button.
PermissionContent permission(NotificationAuthorization status, bool canOpenSettings);

inline constexpr std::string_view allowButton = "Allow Notifications";
inline constexpr std::string_view openSettingsButton = "Open Desktop Settings";

}  // namespace NotificationsTab
}  // namespace lanternfig
