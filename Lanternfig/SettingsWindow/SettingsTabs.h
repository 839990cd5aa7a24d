#pragma once

#include <span>
#include <string_view>

namespace lanternfig {

// The settings window's tabs in their fixed order; the window's pages stand
// in the same order. A tab that is not ready keeps its place but shows no
// button.
struct SettingsTab {
    std::string_view tag;
    std::string_view label;
    std::string_view glyph;  // a name of the style's symbol font
    bool ready;
};

namespace SettingsTabs {

std::span<const SettingsTab> all();

}  // namespace SettingsTabs
}  // namespace lanternfig
