#pragma once

#include <string_view>

namespace lanternfig::Lanternfig {

// The product version, shown in About texts and reported in the Companion's status.
inline constexpr std::string_view version = "1.0.0";
// The application id; folders under the XDG directories use `folderName`.
inline constexpr std::string_view appId = "dev.lanternfig.Lanternfig";
inline constexpr std::string_view folderName = "lanternfig";

}  // namespace lanternfig::Lanternfig
