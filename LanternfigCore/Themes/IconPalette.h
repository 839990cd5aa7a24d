#pragma once

#include <vector>

#include "Themes/RGBA.h"

namespace lanternfig {

// The colours of a theme's app icon. Every palette this system builds has two
// `bg` stops and three each of `cap`, `gill` and `stem`.
struct IconPalette {
    std::vector<RGBA> bg;    // background gradient, top first
    std::vector<RGBA> cap;   // cap gradient, light to dark
    std::vector<RGBA> gill;  // gill disc, centre outward, dark to light
    RGBA ink;                // gill lines
    std::vector<RGBA> stem;  // stem gradient, light to dark
    RGBA spore;              // two sparkles, a dot and the ground glow
    RGBA accent;             // one sparkle and one dot
    RGBA edge;               // outline; its alpha is the outline's opacity
    RGBA glow;               // aura behind the mushroom

    bool operator==(const IconPalette&) const = default;
};

}  // namespace lanternfig

template <>
struct std::hash<lanternfig::IconPalette> {
    std::size_t operator()(const lanternfig::IconPalette& p) const noexcept;
};
