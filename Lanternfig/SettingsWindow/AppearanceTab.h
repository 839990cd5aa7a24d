#pragma once

#include <string>
#include <vector>

#include "Settings/Density.h"
#include "Themes/Theme.h"

namespace lanternfig {

// What the Appearance tab shows, as plain values.
namespace AppearanceTab {

inline constexpr double minFadedOpacity = 0.2;
// Under the fade switch while no compositor runs, which is what fades a window.
inline constexpr const char* noFadeNote =
    "The panel can't fade on this desktop: fading needs a compositor, and none is running.";
inline constexpr double maxFadedOpacity = 0.9;

struct DensityChoice {
    Density density;
    const char* label;
};
inline constexpr DensityChoice densityChoices[] = {{Density::compact, "Compact rows"}, {Density::cards, "Cards"}};

// The faded opacity the slider stands at: the stored value within its range.
double sliderOpacity(double stored);
// "40%": the opacity in whole percent, the fraction dropped.
std::string opacityText(double opacity);

// The swatch of each built-in theme, in the catalogue's order, with the
// one whose id is `themeID` selected (none for a custom hue).
struct Swatch {
    const Theme* theme;
    bool selected;
};
std::vector<Swatch> swatches(const std::string& themeID);

}  // namespace AppearanceTab
}  // namespace lanternfig
