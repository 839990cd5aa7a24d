#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lanternfig {

// The parts with `separator` between each two of them; an empty part still
// gets its separators, so no part moves next to another.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace lanternfig
