/*
 * Keeps the tab table in static storage, so the span handed out stays valid for the whole run; a
 * row's position is also its page number.
 */
#include "SettingsWindow/SettingsTabs.h"

#include <array>

namespace lanternfig::SettingsTabs {

namespace {

constexpr std::array<SettingsTab, 6> tabs{{
    {"general", "General", "settings", true},
    {"appearance", "Appearance", "palette", true},
    {"notifications", "Notifications", "bell", true},
    {"phone", "Phone", "phone", true},
    {"privacy", "Privacy", "shield", true},
    {"about", "About", "info", true},
}};

}  // namespace

std::span<const SettingsTab> all() { return tabs; }

}  // namespace lanternfig::SettingsTabs
