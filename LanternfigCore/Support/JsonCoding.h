#pragma once

#include <concepts>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/Timestamp.h"
#include "Support/Url.h"

namespace lanternfig {

// Objects keep their keys in insertion order, so encoders write fields in
// declaration order; formats that need sorted keys sort when writing.
using Json = nlohmann::ordered_json;

// How a format writes dates. Records do not choose: the owner of each file or
// message format does.
enum class DateEncoding {
    secondsSinceReferenceDate,  // default: seconds since 2001-01-01 UTC, a number
    millisecondsSince1970,      // sync messages and the application's files
    iso8601,                    // the scan report: "2023-11-14T22:13:20Z", whole seconds
};

// Thrown by every decoder of a record: the whole record fails, never a part.
class DecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, std::string key, const std::string& reason);

    Kind kind() const { return kind_; }
    // The key (or element) being decoded when the failure happened.
    const std::string& key() const { return key_; }

private:
    Kind kind_;
    std::string key_;
};

namespace json {

// Throws keyNotFound unless `object` is an object holding `key`.
const Json& field(const Json& object, std::string_view key);
// The value of an optional key: nullptr when the key is absent or null.
const Json* optionalField(const Json& object, std::string_view key);
void requireObject(const Json& value, std::string_view key);
void requireArray(const Json& value, std::string_view key);

std::string decodeString(const Json& value, std::string_view key);
bool decodeBool(const Json& value, std::string_view key);
double decodeDouble(const Json& value, std::string_view key);
std::int64_t decodeInt64(const Json& value, std::string_view key);
std::uint64_t decodeUInt64(const Json& value, std::string_view key);
std::vector<std::string> decodeStringArray(const Json& value, std::string_view key);
Url decodeUrl(const Json& value, std::string_view key);

// Integers must be whole and fit the target type: port 70000 is an error, not 4464.
template <std::integral T>
T decodeInteger(const Json& value, std::string_view key) {
    if constexpr (std::is_signed_v<T>) {
        std::int64_t v = decodeInt64(value, key);
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                                "number " + std::to_string(v) + " does not fit");
        }
        return static_cast<T>(v);
    } else {
        std::uint64_t v = decodeUInt64(value, key);
        if (v > std::numeric_limits<T>::max()) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                                "number " + std::to_string(v) + " does not fit");
        }
        return static_cast<T>(v);
    }
}

// An enumeration from its raw text; text that is no raw value is corrupt data.
template <typename Enum>
Enum decodeEnum(const Json& value, std::string_view key, std::optional<Enum> (*parse)(std::string_view)) {
    auto text = decodeString(value, key);
    auto parsed = parse(text);
    if (!parsed) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                            "cannot initialize from invalid value \"" + text + "\"");
    }
    return *parsed;
}

// The decoded value of an optional key; absent or null gives nothing.
template <typename Decode>
auto decodeOptional(const Json& object, std::string_view key, Decode decode)
    -> std::optional<decltype(decode(object, key))> {
    const Json* value = optionalField(object, key);
    if (!value) return std::nullopt;
    return decode(*value, key);
}

// Records as a JSON array, each written by its `toJson`.
template <typename Record>
Json encodeList(const std::vector<Record>& records) {
    Json list = Json::array();
    for (const auto& record : records) list.push_back(toJson(record));
    return list;
}

// The list under `key`, every element decoded; one bad element fails it all.
template <typename Decode>
auto decodeList(const Json& object, std::string_view key, Decode decode) {
    const Json& list = field(object, key);
    if (!list.is_array()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, std::string(key),
                            std::string("expected array, found ") + list.type_name());
    }
    std::vector<decltype(decode(list.front()))> records;
    records.reserve(list.size());
    for (const auto& element : list) records.push_back(decode(element));
    return records;
}

Json encodeDate(Timestamp date, DateEncoding encoding);
Timestamp decodeDate(const Json& value, std::string_view key, DateEncoding encoding);

// "2023-11-14T22:13:20Z": UTC, whole seconds (fractions are dropped). Throws
// EncodingError (Support/SortedJsonWriter.h) for a date that is not finite or
// outside years 0 to 9999.
std::string iso8601(Timestamp date);
// Only that exact form, with a real calendar date.
std::optional<Timestamp> parseIso8601(std::string_view text);

}  // namespace json
}  // namespace lanternfig
