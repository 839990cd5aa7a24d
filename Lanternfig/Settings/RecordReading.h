#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/JsonCoding.h"

namespace lanternfig {

// A setting stored as a JSON object (the list options, the notification
// switches, the floating panel) that its decoder refuses as a whole, read key
// by key: each stored key is taken when the object still decodes with it,
// and every other key keeps its default. Written by hand, such an object
// often lacks a key or mistypes one; the rest of it is still what the user
// chose.
struct RecordReading {
    // Decodes (true) or not: the setting's own decoder, which never throws here.
    using Decodes = std::function<bool(const Json&)>;

    // An object the decoder takes: the stored keys it could take over `defaults`.
    Json usable;
    // Keys the decoder needs that are not stored, and stored keys it refused.
    std::vector<std::string> missing;
    std::vector<std::string> unreadable;
    // Nothing could be taken: the stored value is no object (or no defaults are).
    bool whole = false;

    static RecordReading of(const Json& stored, const Json& defaults, const Decodes& decodes);

    // One sentence for standard error about the setting `key`: which keys
    // were left at their defaults, or that the whole setting was.
    std::string describe(std::string_view key) const;
};

}  // namespace lanternfig
