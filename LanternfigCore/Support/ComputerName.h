#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name under which phones see this computer: the pretty host name the
// user gave it, else its static host name, else "Computer".
namespace lanternfig::ComputerName {

inline constexpr const char* fallback = "Computer";

// PRETTY_HOSTNAME of an /etc/machine-info text (environment-style
// assignments, values bare or in single or double quotes); nothing when it
// is absent or blank.
std::optional<std::string> prettyFromMachineInfo(std::string_view text);
// The first line of an /etc/hostname text, comments and blanks skipped.
std::optional<std::string> fromHostnameFile(std::string_view text);
// The first of the candidates that holds text, else the fallback.
std::string choose(const std::optional<std::string>& pretty, const std::optional<std::string>& hostnamed,
                   const std::optional<std::string>& staticName);

// /etc/machine-info's pretty name and /etc/hostname, read from the disk.
std::optional<std::string> readPretty();
std::optional<std::string> readStatic();

}  // namespace lanternfig::ComputerName
