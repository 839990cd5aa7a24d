#pragma once

#include <QString>
#include <span>
#include <string_view>

// The one table of symbols the views draw, from the Material Design Icons
// font (Debian's fonts-materialdesignicons-webfont). The code points are
// those of the font version Debian ships; views ask for a symbol by name so
// no view hard-codes a code point.
namespace lanternfig::Glyphs {

inline constexpr char family[] = "Material Design Icons";

struct Entry {
    std::string_view name;
    char16_t codePoint;
};

// Every symbol, by name.
std::span<const Entry> table();

// The text that draws the named symbol in `family`; empty for a name the
// table does not know.
QString text(std::string_view name);

// Makes the symbol font known to Qt when fontconfig has not already found
// it; false when it is missing from the system.
bool ensureFont();

// `family`, for a view to draw with: the first call makes the font known
// (ensureFont) and says once when it is missing, so a view gets the font
// however its window or engine was made.
QString viewFamily();

}  // namespace lanternfig::Glyphs
