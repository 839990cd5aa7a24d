#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "Support/JsonCoding.h"

// The one way the programs turn outside text (a file, a frame, a message)
// into JSON values. The parser itself copes with any depth, but the values it
// builds are copied, compared and written by recursive code, so text nested
// deeper than any format of ours is refused before it is parsed: 100,000
// levels of "[" are 200 KB of valid JSON that would end a program with a
// stack overflow at its first copy.
namespace lanternfig::json {

// Deeper than any file or message we write (the deepest, a sync envelope
// around a signed snapshot, stays under 10).
inline constexpr std::size_t maxNesting = 64;

// How deeply arrays and objects nest in `text`, counted outside strings, or
// nothing once the depth passes `limit` (the scan stops there).
std::optional<std::size_t> nestingDepth(std::string_view text, std::size_t limit = maxNesting);

// Any valid JSON text nested at most `maxNesting` deep. Throws DecodingError
// (dataCorrupted) otherwise, naming the reason.
Json parse(std::string_view text);

// The same without exceptions: nothing for text that `parse` refuses.
std::optional<Json> tryParse(std::string_view text);

}  // namespace lanternfig::json
