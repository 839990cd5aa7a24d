/*
 * Salvages a record by growing a usable object from the defaults, one stored key at a time, then
 * words what was left out. The decoder passed in is the judge, so no field names are needed here.
 */
#include "Settings/RecordReading.h"

namespace lanternfig {

namespace {

// "a", "a" and "b", "a", "b" and "c", each quoted.
std::string quotedKeys(const std::vector<std::string>& keys) {
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // With three keys, i = 1 adds ", " and i = 2 adds " and ".
        if (i > 0) text += i + 1 == keys.size() ? " and " : ", ";
        text += "\"" + keys[i] + "\"";
    }
    return text;
}

}  // namespace

RecordReading RecordReading::of(const Json& stored, const Json& defaults, const Decodes& decodes) {
    RecordReading reading;
    reading.usable = defaults;
    if (!stored.is_object() || !defaults.is_object()) {
        reading.whole = true;
        return reading;
    }
    for (const auto& [key, value] : stored.items()) {
        // The trial is a copy holding the keys accepted so far, so a refused value never reaches
        // usable.
        Json candidate = reading.usable;
        candidate[key] = value;
        if (decodes(candidate)) {
            reading.usable = std::move(candidate);
        } else {
            reading.unreadable.push_back(key);
        }
    }
    // A key left out matters only when the decoder cannot do without it.
    for (const auto& [key, value] : defaults.items()) {
        if (stored.contains(key)) continue;
        // Erasing just this key shows whether the decoder needs it; one it can do without goes
        // unreported.
        Json without = reading.usable;
        without.erase(key);
        if (!decodes(without)) reading.missing.push_back(key);
    }
    return reading;
}

std::string RecordReading::describe(std::string_view key) const {
    const std::string name = "\"" + std::string(key) + "\"";
    if (whole) return name + " cannot be read; it takes its default";
    std::string text = "in " + name + ", ";
    if (!missing.empty()) text += quotedKeys(missing) + (missing.size() == 1 ? " is" : " are") + " missing";
    if (!missing.empty() && !unreadable.empty()) text += " and ";
    if (!unreadable.empty()) text += quotedKeys(unreadable) + " cannot be read";
    // One missing and one unreadable key make 2, hence the plural.
    const bool one = missing.size() + unreadable.size() == 1;
    return text + (one ? "; it takes its default" : "; they take their defaults") + ", and the rest is taken";
}

}  // namespace lanternfig
