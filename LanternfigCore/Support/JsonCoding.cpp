#include "Support/JsonCoding.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace lanternfig {

DecodingError::DecodingError(Kind kind, std::string key, const std::string& reason)
    : std::runtime_error("decoding \"" + key + "\": " + reason), kind_(kind), key_(std::move(key)) {}

namespace json {

namespace {

[[noreturn]] void typeMismatch(std::string_view key, const char* expected, const Json& value) {
    throw DecodingError(DecodingError::Kind::typeMismatch, std::string(key),
                        std::string("expected ") + expected + ", found " + value.type_name());
}

}  // namespace

void requireObject(const Json& value, std::string_view key) {
    if (!value.is_object()) typeMismatch(key, "object", value);
}

void requireArray(const Json& value, std::string_view key) {
    if (!value.is_array()) typeMismatch(key, "array", value);
}

const Json& field(const Json& object, std::string_view key) {
    requireObject(object, key);
    auto it = object.find(key);
    if (it == object.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, std::string(key), "key not found");
    }
    return *it;
}

const Json* optionalField(const Json& object, std::string_view key) {
    requireObject(object, key);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string decodeString(const Json& value, std::string_view key) {
    if (!value.is_string()) typeMismatch(key, "string", value);
    return value.get<std::string>();
}

bool decodeBool(const Json& value, std::string_view key) {
    if (!value.is_boolean()) typeMismatch(key, "boolean", value);
    return value.get<bool>();
}

double decodeDouble(const Json& value, std::string_view key) {
    if (!value.is_number()) typeMismatch(key, "number", value);
    return value.get<double>();
}

std::int64_t decodeInt64(const Json& value, std::string_view key) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                                "number " + std::to_string(v) + " does not fit");
        }
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) {
            return static_cast<std::int64_t>(d);
        }
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "number is not a whole value");
    }
    typeMismatch(key, "integer", value);
}

std::uint64_t decodeUInt64(const Json& value, std::string_view key) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() || value.is_number_float()) {
        std::int64_t v = decodeInt64(value, key);
        if (v < 0) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                                "number " + std::to_string(v) + " is negative");
        }
        return static_cast<std::uint64_t>(v);
    }
    typeMismatch(key, "integer", value);
}

std::vector<std::string> decodeStringArray(const Json& value, std::string_view key) {
    requireArray(value, key);
    std::vector<std::string> result;
    result.reserve(value.size());
    for (const auto& element : value) result.push_back(decodeString(element, key));
    return result;
}

Url decodeUrl(const Json& value, std::string_view key) {
    auto text = decodeString(value, key);
    auto url = Url::parse(text);
    if (!url) throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "invalid URL string");
    return *url;
}

Json encodeDate(Timestamp date, DateEncoding encoding) {
    switch (encoding) {
        case DateEncoding::secondsSinceReferenceDate: return date.secondsSinceReferenceDate();
        case DateEncoding::millisecondsSince1970: return date.millisecondsSince1970();
        case DateEncoding::iso8601: return iso8601(date);
    }
    return nullptr;
}

Timestamp decodeDate(const Json& value, std::string_view key, DateEncoding encoding) {
    switch (encoding) {
        case DateEncoding::secondsSinceReferenceDate:
            return Timestamp::fromSeconds(decodeDouble(value, key) + Timestamp::referenceDateOffset);
        case DateEncoding::millisecondsSince1970:
            return Timestamp::fromMilliseconds(decodeDouble(value, key));
        case DateEncoding::iso8601: {
            auto parsed = parseIso8601(decodeString(value, key));
            if (!parsed) {
                throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                                    "expected date string to be ISO8601-formatted");
            }
            return *parsed;
        }
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "unknown date encoding");
}

std::string iso8601(Timestamp date) {
    auto seconds = static_cast<std::time_t>(std::floor(date.secondsSince1970));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::optional<Timestamp> parseIso8601(std::string_view text) {
    int year, month, day, hour, minute, second;
    char tail = 0;
    std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second,
                    &tail) != 7 ||
        tail != 'Z' || copy.size() != 20) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return Timestamp::fromSeconds(static_cast<double>(timegm(&utc)));
}

}  // namespace json
}  // namespace lanternfig
