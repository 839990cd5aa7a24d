#pragma once

namespace lanternfig {

// The few numbers a generated theme grows from. Hues are in degrees.
struct ThemeSeed {
    double bg = 0;     // backgrounds, panels and text
    double bgC = 0;    // OKLCH chroma of the backgrounds
    double cap = 0;    // icon cap and stem
    double gill = 0;   // accent, glow, edge and icon gills
    double spark = 0;  // second accent and spores
    bool mono = false; // every chroma multiplied by 0: a grey theme
    bool light = false;

    // The seed of a custom theme: background and cap on `hue`, gills 160° and
    // sparks 120° further round. Callers pass a hue already in 0...360.
    static ThemeSeed fromHue(double hue, bool mono);

    bool operator==(const ThemeSeed&) const = default;
};

}  // namespace lanternfig
