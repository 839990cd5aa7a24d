#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Support/Timestamp.h"

// Every text that says how old something is, for every view.
namespace lanternfig {

// How long ago `date` was, in whole seconds truncated toward zero: "just
// now" under 5 s (a date in the future included), then "Ns ago", "Nm ago"
// and "Nh ago" with the remainder dropped; hours are the largest unit. The
// rows' ages and the panels' "Updated" label.
std::string relativeAgeText(Timestamp date, Timestamp now);

// How often a view redraws the ages it shows: their finest step is a second.
inline constexpr std::chrono::seconds ageRedrawInterval{1};

// The widget's caption: while live "updated just now" under 10 s, else
// "updated N s ago"; when stale "updated N min ago" up to 89 minutes, then
// "updated N h ago".
std::string widgetUpdatedText(bool live, double ageSeconds, std::int64_t staleMinutes);

// Whole units of a non-negative amount, saturating instead of overflowing: an
// age that large only comes from a corrupt date, and must still be shown.
std::int64_t wholeAgeUnits(double amount);

}  // namespace lanternfig
