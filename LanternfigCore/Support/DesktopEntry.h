#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading and writing freedesktop.org desktop entry files (the format of
// autostart entries and application launchers).
namespace lanternfig::DesktopEntry {

// A value of type string as written after "Key=": backslash, newline, tab and
// carriage return escaped, a leading space written "\s".
std::string escapeValue(std::string_view text);

// The reverse of escapeValue; escapes the format does not define are kept as
// they stand, because the Exec key gives them a meaning of its own.
std::string unescapeValue(std::string_view value);

// The value of an Exec key that runs `arguments` exactly: every argument in
// double quotes with ", `, $ and \ escaped, % doubled, and the result escaped
// as a string value. A launcher reading it back gets the same arguments,
// whatever characters a path holds.
std::string execValue(const std::vector<std::string>& arguments);

// The arguments of an Exec value as a launcher splits them, with "%%" read as
// "%" and field codes such as "%U" left out (there is nothing to pass). Nothing
// when the value cannot be split: an unterminated quote, an escape the format
// does not allow inside quotes, a lone "%", or no program at all.
std::optional<std::vector<std::string>> parseExec(std::string_view value);

// The keys of the "[Desktop Entry]" group with their values still escaped.
// Comments, blank lines, other groups and localised keys ("Name[de]") are
// skipped; a repeated key keeps its first value.
std::map<std::string, std::string> mainGroup(std::string_view fileText);

}  // namespace lanternfig::DesktopEntry
