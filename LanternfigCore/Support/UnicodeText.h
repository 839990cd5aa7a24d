#pragma once

#include <string>
#include <string_view>

namespace lanternfig::unicode {

// Text is UTF-8; ill-formed sequences read as U+FFFD.

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// True when both texts are canonically equivalent ("é" composed or written
// as "e" + combining acute are the same text).
bool canonicallyEqual(std::string_view a, std::string_view b);

// The ordering key of a name: lowercased with the Unicode default mapping
// (the same in every locale), then composed. Comparing two keys bytewise
// orders the names by Unicode scalar values, ignoring case; equal keys mean
// canonically equivalent lowercase forms.
std::string caseInsensitiveOrderKey(std::string_view text);

// Whether `haystack` contains `needle`, ignoring letter case as the given
// locale folds it (Turkish and Azeri keep dotted and dotless i apart) and
// treating canonically equivalent sequences as equal. An empty needle is
// contained in nothing. An empty locale name means the user's locale.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle, std::string_view localeName = {});

}  // namespace lanternfig::unicode
