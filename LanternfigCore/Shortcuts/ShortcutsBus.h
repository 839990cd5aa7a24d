#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Shortcuts/IntentFailure.h"

// The interface's name as a literal, for Qt's class information, which
// takes nothing else.
#define LANTERNFIG_SHORTCUTS_INTERFACE "dev.lanternfig.Lanternfig"

// The running application's place on the session bus, as both its end and
// the `lanternfig` tool name it: the well-known name it owns, its one object,
// and the shortcuts' interface on that object.
namespace lanternfig::ShortcutsBus {

inline constexpr std::string_view serviceName = "dev.lanternfig.Lanternfig";
inline constexpr std::string_view objectPath = "/dev/lanternfig/Lanternfig";
inline constexpr std::string_view interfaceName = LANTERNFIG_SHORTCUTS_INTERFACE;
// The sentence of a call turned away because too many are waiting.
inline constexpr std::string_view busyText = "Lanternfig is busy with other requests. Try again in a moment.";

// The D-Bus error a failure travels as, e.g. "dev.lanternfig.Lanternfig.Error.NotRunning";
// its message is the failure's sentence.
std::string errorName(IntentFailure::Kind kind);
// The failure kind of one of our error names; nothing for any other name.
std::optional<IntentFailure::Kind> kindOfErrorName(std::string_view name);

}  // namespace lanternfig::ShortcutsBus
