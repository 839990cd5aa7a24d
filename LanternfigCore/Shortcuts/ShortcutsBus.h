#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Shortcuts/IntentFailure.h"

// The running application's shortcuts on the session bus, as both its end
// and the `lanternfig` tool name them.
namespace lanternfig::ShortcutsBus {

inline constexpr std::string_view serviceName = "dev.lanternfig.Lanternfig";
inline constexpr std::string_view objectPath = "/dev/lanternfig/Lanternfig";
inline constexpr std::string_view interfaceName = "dev.lanternfig.Lanternfig";

// The D-Bus error a failure travels as, e.g. "dev.lanternfig.Lanternfig.Error.NotRunning";
// its message is the failure's sentence.
std::string errorName(IntentFailure::Kind kind);
// The failure kind of one of our error names; nothing for any other name.
std::optional<IntentFailure::Kind> kindOfErrorName(std::string_view name);

}  // namespace lanternfig::ShortcutsBus
