/*
 * Reads and writes hex colours, blends them, measures their contrast and converts from OKLCH.
 * Components are doubles, nominally from 0 to 1, and toByte decides which byte each one becomes.
 * Contrast is measured by blending the colour over a background, taking the luminance of both and
 * forming their ratio. ensuringContrast repeats this on candidates already rounded to byte steps,
 * so the red, green and blue it measures are the ones hex writes.
 */
#include "Themes/RGBA.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace lanternfig {
namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Base-16 text read as a standard unsigned integer parse reads it: one
// optional sign, then digits only. A minus sign passes only for zero, the one
// unsigned value that can be negated.
std::optional<std::uint64_t> parseUnsignedHex(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Tested again after the sign is removed, so a lone sign is refused.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);  // at most 8 digits: no overflow
    }
    // "-00000" passes as zero, while "-00001" is refused.
    if (negative && value != 0) return std::nullopt;
    return value;
}

// A component as one byte: negatives and NaN give 0, the rest is clamped to 1
// and rounded half away from zero.
int toByte(double x) {
    if (!(x >= 0)) return 0;
    // 0.5 gives 127.5 and so byte 128; snapComponent turns that back into about 0.502.
    return static_cast<int>(std::round(std::min(x, 1.0) * 255));
}

double snapComponent(double x) { return toByte(x) / 255.0; }

// Alpha is left as it is; only the three colour components are rounded.
RGBA snapped(const RGBA& c) { return {snapComponent(c.r), snapComponent(c.g), snapComponent(c.b), c.a}; }

// Undoes the sRGB curve, with a straight line near black and a power above it, as the WCAG
// luminance formula needs.
double linearised(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double srgbEncoded(double v) {
    if (!(v >= 0)) v = 0;  // NaN and negatives
    v = std::min(v, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

double contrastRatio(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

// The backgrounds of one contrast search with their luminances worked out
// once, since every candidate is measured against all of them.
struct Backgrounds {
    // Only a view: the caller's list must outlive this object.
    std::span<const RGBA> colours;
    std::vector<double> luminances;

    explicit Backgrounds(std::span<const RGBA> list) : colours(list) {
        luminances.reserve(list.size());
        for (const RGBA& c : list) luminances.push_back(c.luminance());
    }

    // The lowest contrast of `c` over all backgrounds; 21 when there are none.
    double worst(const RGBA& c) const {
        double result = 21;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // A translucent candidate is judged by how it looks over each background, so the same
            // colour can have a different luminance on each.
            double contrast = contrastRatio(c.over(colours[i]).luminance(), luminances[i]);
            if (i == 0 || contrast < result) result = contrast;
        }
        return result;
    }
};

}  // namespace

std::optional<RGBA> RGBA::fromHex(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (text.starts_with('#')) text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    auto value = parseUnsignedHex(text);
    if (!value) return std::nullopt;
    // Red is the highest byte and the last pair the lowest, so the shifts depend on the length:
    // "#1E90FF" gives 30, 144 and 255 over 255, with alpha 1.
    auto byte = [&](int shift) { return static_cast<double>((*value >> shift) & 0xFF) / 255; };
    if (text.size() == 6) return RGBA(byte(16), byte(8), byte(0), 1);
    return RGBA(byte(24), byte(16), byte(8), byte(0));
}

std::string RGBA::hex() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "#";
    auto append = [&](double x) {
        int byte = toByte(x);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    };
    append(r);
    append(g);
    append(b);
    // An almost opaque colour is written with six digits; an alpha of 0.5 adds "80".
    if (a < 0.999) append(a);
    return text;
}

// Blends all four components, alpha included. A t of 0 gives this colour and 1 the other; t is not
// clamped.
RGBA RGBA::mixed(const RGBA& other, double t) const {
    return {r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t, a + (other.a - a) * t};
}

// Treats the background as opaque, whatever its alpha: white at alpha 0.5 over black gives 0.5 in
// each component and alpha 1.
RGBA RGBA::over(const RGBA& background) const {
    return {r * a + background.r * (1 - a), g * a + background.g * (1 - a), b * a + background.b * (1 - a), 1};
}

double RGBA::luminance() const { return 0.2126 * linearised(r) + 0.7152 * linearised(g) + 0.0722 * linearised(b); }

double RGBA::contrast(const RGBA& against) const {
    return contrastRatio(over(against).luminance(), against.luminance());
}

// Returns the rounded colour itself if it already passes, else moves it towards white or black by
// about as little as the minimum needs. When even that does not reach the minimum, the last
// candidate is returned all the same, so the result is a best effort.
RGBA RGBA::ensuringContrast(double minimum, std::span<const RGBA> against) const {
    const Backgrounds backgrounds(against);
    RGBA candidate = snapped(*this);
    if (backgrounds.worst(candidate) >= minimum) return candidate;

    double brightest = -INFINITY;
    for (double luminance : backgrounds.luminances) brightest = std::max(brightest, luminance);
    // The brightest background decides: if all lie below 0.4 the colour is lightened, but a single
    // one at 0.9 turns the search towards black. The target keeps the alpha, so the search never
    // changes the opacity.
    bool towardWhite = against.empty() || brightest < 0.4;
    RGBA target = towardWhite ? RGBA(1, 1, 1, a) : RGBA(0, 0, 0, a);

    double low = 0;
    double high = 1;
    // Halves the range for the mixing amount, with high as the smallest amount found to pass.
    // After 24 rounds the range is about 0.00000006 wide, far finer than a byte step. high starts
    // at 1 untested, so the result is measured again below.
    for (int i = 0; i < 24; ++i) {
        double mid = (low + high) / 2;
        if (backgrounds.worst(snapped(mixed(target, mid))) >= minimum) {
            high = mid;
        } else {
            low = mid;
        }
    }
    candidate = snapped(mixed(target, high));
    if (backgrounds.worst(candidate) >= minimum) return candidate;

    // Snapping can land just short of the bound; creep toward the target a
    // byte step at a time.
    for (int i = 0; i < 255; ++i) {
        candidate = snapped(candidate.mixed(target, 1.0 / 255));
        if (backgrounds.worst(candidate) >= minimum) return candidate;
    }
    return candidate;
}

// Turns hue and chroma into the two colour axes, then goes through cone responses to linear sRGB
// and encodes that. With chroma 0 the result is a grey: lightness 0.5 gives 0.125 in linear light
// and about 0.389 encoded.
RGBA oklch(double lightness, double chroma, double hueDegrees) {
    double hue = hueDegrees * std::numbers::pi / 180;
    double a = chroma * std::cos(hue);
    double b = chroma * std::sin(hue);

    double l_ = lightness + 0.3963377774 * a + 0.2158037573 * b;
    double m_ = lightness - 0.1055613458 * a - 0.0638541728 * b;
    double s_ = lightness - 0.0894841775 * a - 1.2914855480 * b;
    // OKLab holds cube roots of the cone responses, so they are cubed before the linear matrix.
    double l = l_ * l_ * l_;
    double m = m_ * m_ * m_;
    double s = s_ * s_ * s_;

    double red = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    double green = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    double blue = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    // Colours outside sRGB are clamped one component at a time by srgbEncoded, which can shift
    // their hue.
    return {srgbEncoded(red), srgbEncoded(green), srgbEncoded(blue), 1};
}

}  // namespace lanternfig

std::size_t std::hash<lanternfig::RGBA>::operator()(const lanternfig::RGBA& c) const noexcept {
    std::size_t seed = 0;
    // std::hash gives 0.0 and -0.0 the same value, in keeping with their comparing equal.
    for (double component : {c.r, c.g, c.b, c.a}) lanternfig::hashCombine(seed, std::hash<double>{}(component));
    return seed;
}
