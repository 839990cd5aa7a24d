/*
 * Turns report values into JSON text. The typed encode overloads first build a Json value, then
 * pass it to the one that writes, so the writer's options are set in a single place. Encoder lets
 * exceptions out; the string functions catch them.
 */
#include "Report/JSONOutput.h"

#include <exception>

namespace lanternfig::JSONOutput {

namespace {

template <typename Value>
std::string writeOrEmpty(const Value& value, bool pretty) {
    try {
        return encoder(pretty).encode(value);
    } catch (const std::exception&) {
        // Still valid JSON, so a parser finds no keys rather than a syntax error; a list of rows
        // falls back to this object too.
        return "{}";
    }
}

}  // namespace

std::string Encoder::encode(const Json& value) const {
    return json::writeSorted(value, {.escapeSlashes = false, .pretty = pretty_, .escapeInvisible = true});
}

std::string Encoder::encode(const ScanReport& value) const { return encode(toJson(value)); }

std::string Encoder::encode(const std::vector<ServerReport>& rows) const {
    return encode(json::encodeList(rows));
}

std::string Encoder::encode(const ServerReport& row) const { return encode(toJson(row)); }

Encoder encoder(bool pretty) { return Encoder(pretty); }

std::string string(const ScanReport& value, bool pretty) { return writeOrEmpty(value, pretty); }
std::string string(const std::vector<ServerReport>& rows, bool pretty) { return writeOrEmpty(rows, pretty); }
std::string string(const ServerReport& row, bool pretty) { return writeOrEmpty(row, pretty); }

}  // namespace lanternfig::JSONOutput
