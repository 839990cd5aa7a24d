#pragma once

#include <optional>
#include <string_view>

namespace lanternfig {

// How tall the rows of the server list are.
enum class Density { compact, cards };

std::string_view rawValue(Density density);
// Exact raw values only: "Cards" is no density.
std::optional<Density> densityFromRaw(std::string_view text);

}  // namespace lanternfig
