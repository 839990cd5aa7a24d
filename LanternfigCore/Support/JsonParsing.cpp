/*
 * Scans text for bracket depth before the JSON library sees it, so both parsing functions refuse
 * deep nesting without building a value. One reports a refusal by throwing DecodingError, the
 * other by returning nothing. The scan checks no grammar and leaves that to the parser.
 */
#include "Support/JsonParsing.h"

namespace lanternfig::json {

std::optional<std::size_t> nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string and a bracket behind it stays uncounted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > limit) return std::nullopt;
                if (depth > deepest) deepest = depth;
                break;
            case ']':
            case '}':
                // A stray closer must not wrap the unsigned depth below zero: "][" counts as depth
                // 1 and is left for the parser to reject.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

Json parse(std::string_view text) {
    if (!nestingDepth(text)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                            "JSON nested deeper than " + std::to_string(maxNesting) + " levels");
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", std::string("invalid JSON: ") + error.what());
    }
}

std::optional<Json> tryParse(std::string_view text) {
    if (!nestingDepth(text)) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace lanternfig::json
