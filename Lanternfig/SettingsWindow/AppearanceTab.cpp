/*
 * Turns stored appearance settings into what the tab displays; the opacity text goes through the
 * slider's clamp, so both show the same value.
 */
#include "SettingsWindow/AppearanceTab.h"

#include <algorithm>
#include <cmath>

#include "Panel/GhostMode.h"
#include "Themes/Themes.h"

namespace lanternfig::AppearanceTab {

double sliderOpacity(double stored) {
    // NaN would pass through std::clamp unchanged, as its comparisons are all false; infinities
    // take the default too.
    if (!std::isfinite(stored)) return GhostMode::defaultOpacity;
    return std::clamp(stored, minFadedOpacity, maxFadedOpacity);
}

std::string opacityText(double opacity) {
    // The nudge keeps a stored 0.29 (28.999… in binary) at 29%.
    const double percent = std::floor(sliderOpacity(opacity) * 100 + 1e-9);
    return std::to_string(static_cast<int>(percent)) + "%";
}

std::vector<Swatch> swatches(const std::string& themeID) {
    std::vector<Swatch> result;
    for (const Theme& theme : Themes::all()) result.push_back({&theme, theme.id == themeID});
    return result;
}

}  // namespace lanternfig::AppearanceTab
