/*
 * Ties the shared JSON writer, parser and date coding to one fixed set of options, so both
 * directions agree on the unit of dates. Bytes stay binary inside the Json value and become Base64
 * text only when encode writes it.
 */
#include "Support/SyncCoding.h"

#include "Support/Base64.h"
#include "Support/JsonParsing.h"

namespace lanternfig::SyncCoding {

std::string encode(const Json& value) { return json::writeSorted(value, writeOptions); }

Json decode(std::string_view text) { return json::parse(text); }

Json encodeDate(Timestamp date) { return json::encodeDate(date, dates); }

Timestamp decodeDate(const Json& value, std::string_view key) { return json::decodeDate(value, key, dates); }

Json encodeBytes(std::span<const std::uint8_t> bytes) {
    return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> decodeBytes(const Json& value, std::string_view key) {
    auto decoded = Base64::decode(json::decodeString(value, key));
    if (!decoded) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "not valid Base64 data");
    }
    return std::move(*decoded);
}

std::vector<std::uint8_t> signingInput(std::string_view domain, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> input;
    input.reserve(domain.size() + 1 + payload.size());
    input.insert(input.end(), domain.begin(), domain.end());
    // Marks where the domain ends: without it, domain "ab" with payload "c" and domain "a" with
    // payload "bc" would give the same input.
    input.push_back(0);
    input.insert(input.end(), payload.begin(), payload.end());
    return input;
}

}  // namespace lanternfig::SyncCoding
