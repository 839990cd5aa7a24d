#pragma once

#include <array>
#include <string>

#include "Themes/IconPalette.h"
#include "Themes/RGBA.h"
#include "Themes/ThemeSeed.h"

namespace lanternfig {

// A named palette: every colour the panels, the widget, the Companion's
// window and the app icon draw with. A plain value; derived colours are
// recomputed on every read.
struct Theme {
    std::string id;    // stored in the settings and the widget data file
    std::string name;  // display name
    bool isLight = false;
    RGBA bgTop;
    RGBA bgBottom;
    RGBA panelTop;
    RGBA panelBottom;
    RGBA text;
    RGBA textSecondary;
    RGBA accent;
    RGBA accent2;
    RGBA accentText;
    RGBA kill;     // stop button fill
    RGBA killInk;  // ink on the stop button
    RGBA edge;
    RGBA glow;
    RGBA surface;  // translucent fill for raised surfaces
    IconPalette icon;
    double minimumTextContrast = 5.5;

    // A complete theme from a seed by fixed OKLCH recipes, with every text
    // colour pushed to its contrast against the backgrounds.
    static Theme generated(std::string id, std::string name, const ThemeSeed& seed);

    RGBA panelMid() const;
    // What text is checked against: both panel stops, both background stops,
    // and the glow over the top background.
    std::array<RGBA, 5> surfaces() const;
    RGBA killRestBackground() const;
    RGBA killRestForeground() const;
    RGBA warning() const;
    RGBA success() const;

    // The variant for the desktop's increased-contrast setting: text held to
    // 7.0 and a solid edge; applying it twice changes nothing.
    Theme increasedContrast() const;
    Theme resolved(bool increasedContrast) const;

    bool operator==(const Theme&) const = default;

    // 0.78 × `base` + 0.22 × `tint` in red, green and blue, opaque: the glow
    // surface text is checked against.
    static RGBA glowSurface(const RGBA& base, const RGBA& tint);
};

}  // namespace lanternfig

template <>
struct std::hash<lanternfig::Theme> {
    std::size_t operator()(const lanternfig::Theme& t) const noexcept;
};
