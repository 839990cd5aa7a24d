#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Timestamp.h"

namespace lanternfig {

// "used-commands.json": the ids of accepted stop commands, each with the
// moment after which it may be forgotten, as one JSON object (keys sorted,
// dates in milliseconds since 1970).
namespace ReplayFile {

inline constexpr const char* fileName = "used-commands.json";

using Entries = std::map<std::string, Timestamp, std::less<>>;

// Nothing for text that is not such an object (an array, a value that is
// not a number, not JSON).
std::optional<Entries> parse(std::string_view text);
std::string encode(const Entries& entries);

}  // namespace ReplayFile
}  // namespace lanternfig
