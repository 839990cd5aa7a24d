#pragma once

#include <string_view>

#include "Notifications/Notifying.h"

namespace lanternfig {

// What the Notifications tab's permission section shows for each answer of
// the desktop's notification service.
namespace NotificationsTab {

enum class PermissionAction { none, allow, checkAgain };

struct PermissionContent {
    std::string_view label;  // empty: no label
    std::string_view glyph;
    PermissionAction action;
};

PermissionContent permission(NotificationAuthorization status);

inline constexpr std::string_view allowButton = "Allow Notifications";
inline constexpr std::string_view checkAgainButton = "Check Again";

}  // namespace NotificationsTab
}  // namespace lanternfig
