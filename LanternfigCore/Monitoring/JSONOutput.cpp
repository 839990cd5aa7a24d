/*
 * Writes scan and server reports as JSON text with sorted keys. The report overloads of encode
 * build a Json value and pass it to the Json overload, which checks the numbers before writing.
 * Encoder lets failures out as exceptions, while the string functions turn them into an empty
 * object.
 */
#include "Monitoring/JSONOutput.h"

#include <cmath>
#include <exception>
#include <stdexcept>

namespace lanternfig::JSONOutput {

namespace {

// Walks arrays and objects recursively. Without it the library would write NaN and infinity as
// null, and the loss would go unnoticed.
void requireFinite(const Json& value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        throw std::invalid_argument("a number that is not finite cannot be written as JSON");
    }
    if (value.is_structured()) {
        for (const auto& element : value) requireFinite(element);
    }
}

template <typename Value>
std::string writeOrEmpty(const Value& value, bool pretty) {
    try {
        return encoder(pretty).encode(value);
    } catch (const std::exception&) {
        // Callers get "{}" even where an array of rows was asked for.
        return "{}";
    }
}

}  // namespace

std::string Encoder::encode(const Json& value) const {
    requireFinite(value);
    // nlohmann::json keeps object members in a std::map: ascending byte order.
    nlohmann::json sorted(value);
    // An indent of -1 means one compact line; bytes that are not valid UTF-8 become replacement
    // characters instead of throwing.
    return sorted.dump(pretty_ ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Encoder::encode(const ScanReport& value) const { return encode(toJson(value)); }

std::string Encoder::encode(const std::vector<ServerReport>& rows) const {
    Json array = Json::array();
    for (const auto& row : rows) array.push_back(toJson(row));
    return encode(array);
}

std::string Encoder::encode(const ServerReport& row) const { return encode(toJson(row)); }

Encoder encoder(bool pretty) { return Encoder(pretty); }

std::string string(const ScanReport& value, bool pretty) { return writeOrEmpty(value, pretty); }
std::string string(const std::vector<ServerReport>& rows, bool pretty) { return writeOrEmpty(rows, pretty); }
std::string string(const ServerReport& row, bool pretty) { return writeOrEmpty(row, pretty); }

}  // namespace lanternfig::JSONOutput
