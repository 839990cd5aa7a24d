#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Support/JsonCoding.h"
#include "Support/SortedJsonWriter.h"

// The one JSON form of every sync message and of the application's own files
// (widget data, trusted devices, used commands): keys sorted at every depth,
// absent optionals left out (each record's encoder omits them), bytes as
// padded standard Base64, dates as milliseconds since 1970 (not rounded), "/"
// written as "\/", compact. Equal values give equal bytes, which is what lets
// a signature cover exactly the bytes that travel.
namespace lanternfig::SyncCoding {

inline constexpr DateEncoding dates = DateEncoding::millisecondsSince1970;
// How `encode` writes, for a format that writes some of its text itself.
inline constexpr json::WriteOptions writeOptions{.escapeSlashes = true};

// Throws json::EncodingError for a value JSON cannot carry (a non-finite date).
std::string encode(const Json& value);

// Any valid JSON text, "\/" or "/" alike, nested no deeper than
// json::maxNesting. Throws DecodingError (dataCorrupted) on anything else,
// naming the reason.
Json decode(std::string_view text);

Json encodeDate(Timestamp date);
// Any JSON number, taken as milliseconds since 1970.
Timestamp decodeDate(const Json& value, std::string_view key);

// A binary JSON value, which the writer turns into a Base64 string.
Json encodeBytes(std::span<const std::uint8_t> bytes);
// A string holding strict padded standard Base64; anything else is corrupt data.
std::vector<std::uint8_t> decodeBytes(const Json& value, std::string_view key);

// What a signature covers: the domain's UTF-8 bytes, one zero byte, then the
// payload bytes exactly as they travel (a verifier never re-encodes).
std::vector<std::uint8_t> signingInput(std::string_view domain, std::span<const std::uint8_t> payload);

}  // namespace lanternfig::SyncCoding
