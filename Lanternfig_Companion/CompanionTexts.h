#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Companion/CLIInstaller.h"

// The sentences and lines the Companion's window shows, built from plain
// values so they can be checked without a window.
namespace lanternfig::CompanionTexts {

inline constexpr std::string_view starting = "Starting…";
inline constexpr std::string_view running = "Running. Ready to help Lanternfig.";
inline constexpr std::string_view alreadyRunning = "Another Companion is already running.";
inline constexpr std::string_view toolDescription =
    "Adds the free lanternfig command to ~/.local/bin so you can list and stop servers from a terminal.";

// "Could not start: " and the error's plain text form, e.g. "pathTooLong".
std::string couldNotStart(std::string_view errorText);

// One activity line for a stop: "terminated: node :5173 (pid 4242)".
std::string stopLine(std::string_view outcome, std::string_view processName, std::uint16_t port, std::int32_t pid);

// "2 stopped · 5 requests · 1 refused".
std::string counters(int stopped, int allowed, int denied);

// The line under the install button after an attempt: the refusal as it
// stands, or where the link is and whether a new terminal will find it.
std::string installMessage(const CLIInstaller::Result& result, bool folderIsOnPath);

}  // namespace lanternfig::CompanionTexts
