#pragma once

#include <string>

#include "Support/Timestamp.h"

namespace lanternfig {

// How long ago `date` was, in whole seconds truncated toward zero: "just
// now" under 5 s (a date in the future included), then "Ns ago", "Nm ago"
// and "Nh ago" with the remainder dropped; hours are the largest unit.
std::string relativeAgeText(Timestamp date, Timestamp now);

}  // namespace lanternfig
