/*
 * Reads typed values out of parsed JSON, and converts dates between timestamps and their JSON
 * forms. A caller looks a value up with `field` or `optionalField`, then hands it to a decoder
 * along with the key, which serves only to name the failure. The richer decoders build on the
 * simpler ones: unsigned integers on signed, URLs and ISO dates on strings. Failed checks on input
 * throw DecodingError, except in `parseIso8601`, which returns nothing and leaves the throw to
 * `decodeDate`. The functions share no state.
 */
#include "Support/JsonCoding.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "Support/SortedJsonWriter.h"

namespace lanternfig {

// The base class is initialized first, so the message is built from `key` before the move empties
// it.
DecodingError::DecodingError(Kind kind, std::string key, const std::string& reason)
    : std::runtime_error("decoding \"" + key + "\": " + reason), kind_(kind), key_(std::move(key)) {}

namespace json {

namespace {

// Being [[noreturn]], it lets the integer decoders end in this call without a return after it.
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

// The reference points into `object`, so it lasts only while that object lives and is not changed.
// A key holding null counts as present here; the null then fails in the typed decoder.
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

// Integers are numbers too, so 5 is read as 5.0.
double decodeDouble(const Json& value, std::string_view key) {
    if (!value.is_number()) typeMismatch(key, "number", value);
    return value.get<double>();
}

// Accepts any number with a whole value, however it was written: 1e3 is held as floating point and
// gives 1000, while 1.5 is corrupt data. A non-number is a type mismatch instead.
std::int64_t decodeInt64(const Json& value, std::string_view key) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        // Compared while still unsigned: 9223372036854775808, one past the maximum, would turn
        // negative in the cast.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                                "number " + std::to_string(v) + " does not fit");
        }
        return static_cast<std::int64_t>(v);
    }
    // Also true for unsigned values, but those were handled above, so only signed ones get here.
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The limits sit just inside the int64 range (about 9.223e18), since converting a double
        // beyond it is undefined behavior. Infinity would pass the trunc test, but not the others.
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
        // Unsigned values have already returned with their full range. What remains is signed or
        // floating point, so 3.0 gives 3 and -1 reaches the error below.
        std::int64_t v = decodeInt64(value, key);
        if (v < 0) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                                "number " + std::to_string(v) + " is negative");
        }
        return static_cast<std::uint64_t>(v);
    }
    typeMismatch(key, "integer", value);
}

// A bad element is reported under the array's key, without its position.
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
            // The JSON number counts from 2001, the timestamp from 1970, so the offset moves it
            // between the two.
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
    // Years 0000 to 9999: the form has exactly four year digits.
    constexpr double earliest = -62167219200.0;  // 0000-01-01T00:00:00Z
    constexpr double latest = 253402300800.0;    // 10000-01-01T00:00:00Z
    // Rounds down rather than toward zero, so that times before 1970 stay in their own second:
    // -0.5 becomes -1, written as 1969-12-31T23:59:59Z.
    double seconds = std::floor(date.secondsSince1970);
    // Written as a negated range test so that NaN, which fails every comparison, is refused along
    // with the infinities.
    if (!(seconds >= earliest && seconds < latest)) {
        throw EncodingError("date",
                            "date " + std::to_string(date.secondsSince1970) + " cannot be written as ISO 8601");
    }
    auto whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::optional<Timestamp> parseIso8601(std::string_view text) {
    // Exactly "YYYY-MM-DDTHH:MM:SSZ": no signs, spaces or fractions.
    constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:ddZ";
    // The loop below indexes `text` by the pattern's positions, so the lengths must match first.
    if (text.size() != pattern.size()) return std::nullopt;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the pattern stands for a digit; any other character must match itself.
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // February has 29 here; the leap test below turns that day away in other years, such as 1900
    // (divisible by 100 but not by 400).
    static constexpr int daysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month's range is tested before it indexes the table. Second 60 is let through for leap
    // seconds, and timegm carries it over: 23:59:60 becomes 00:00:00 of the next day.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone.
    return Timestamp::fromSeconds(static_cast<double>(timegm(&utc)));
}

}  // namespace json
}  // namespace lanternfig
