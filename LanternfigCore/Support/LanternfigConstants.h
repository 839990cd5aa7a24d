#pragma once

#include <string_view>

#include "Support/Version.h"  // generated: Lanternfig::version

namespace lanternfig::Lanternfig {

// The application id; folders under the XDG directories use `folderName`.
inline constexpr std::string_view appId = "dev.lanternfig.Lanternfig";
inline constexpr std::string_view folderName = "lanternfig";

}  // namespace lanternfig::Lanternfig
