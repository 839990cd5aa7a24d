#pragma once

#include <string>
#include <string_view>

#include "Companion/CompanionAnswers.h"

// Why this program cannot stop servers now, in the one sentence both the
// stop card and the rows' Stop button give.
namespace lanternfig::StopUnavailable {

inline constexpr std::string_view notAvailableText =
    "Stopping servers isn't available to this copy of Lanternfig right now.";

// Nothing listens on the Companion's socket, or something else keeps it from serving this program.
std::string why(bool companionMissing);
// The same from what the Companion last answered: empty while it serves
// this program, and before anyone asked it.
std::string why(const CompanionAvailability& companion);

}  // namespace lanternfig::StopUnavailable
