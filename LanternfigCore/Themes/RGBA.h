#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lanternfig {

// One colour: sRGB-encoded red, green and blue plus alpha, nominally 0...1.
// Components are never clamped on construction; only the operations that say
// so clamp, so arithmetic on colours stays exact until a colour is written out.
struct RGBA {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;

    constexpr RGBA() = default;
    constexpr RGBA(double red, double green, double blue, double alpha) : r(red), g(green), b(blue), a(alpha) {}

    // "#RRGGBB" or "#RRGGBBAA" (the "#" optional, spaces and tabs around it
    // ignored); nothing when the text is not a colour.
    static std::optional<RGBA> fromHex(std::string_view text);

    // "#" and upper-case hex bytes of red, green and blue; the alpha byte
    // follows only when alpha is below 0.999.
    std::string hex() const;

    RGBA withAlpha(double alpha) const { return {r, g, b, alpha}; }

    // Linear interpolation of all four components toward `other`; neither t
    // nor the result is clamped.
    RGBA mixed(const RGBA& other, double t) const;

    // This colour composited onto `background` by this colour's alpha; the
    // result is opaque and the background's alpha is not used.
    RGBA over(const RGBA& background) const;

    // WCAG 2 relative luminance; alpha is ignored.
    double luminance() const;

    // WCAG contrast ratio of this colour composited over `background`
    // against that background, from 1 to 21.
    double contrast(const RGBA& against) const;

    // The nearest colour on the way to white or black (alpha unchanged) whose
    // contrast against every background reaches `minimum`, snapped to 8-bit
    // steps; the last candidate when none reaches it.
    RGBA ensuringContrast(double minimum, std::span<const RGBA> against) const;

    bool operator==(const RGBA&) const = default;
};

// OKLCH (lightness 0...1, chroma, hue in degrees) to an opaque sRGB colour,
// clipping each linear channel to 0...1.
RGBA oklch(double lightness, double chroma, double hueDegrees);

// Feeds a value into a running hash, for the colour and theme records.
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace lanternfig

template <>
struct std::hash<lanternfig::RGBA> {
    std::size_t operator()(const lanternfig::RGBA& c) const noexcept;
};
