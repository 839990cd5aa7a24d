/*
 * Builds the TXT strings that advertise a device's id and name, and reads such strings back from
 * peers that may send anything. Reading skips malformed strings one by one, so a bad entry costs
 * only itself and a bad id leaves the name usable. A separate helper makes peer text fit to show
 * by dropping invisible controls before bounding its length.
 */
#include "Sync/Local/ServiceRecord.h"

#include <map>

#include "Support/OutsideText.h"
#include "Support/Utf8.h"

namespace lanternfig {

namespace {

constexpr std::size_t txtStringLimit = 255;
constexpr std::size_t idLimit = 64;

bool isPlainIDCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool isValidKey(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        // Bytes from 0x80 up fail either way: as negative values where char is signed, as values
        // above 0x7E where it is not.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

bool isValidID(std::string_view id) {
    if (id.empty() || id.size() > idLimit) return false;
    for (char c : id) {
        if (!isPlainIDCharacter(c)) return false;
    }
    return true;
}

}  // namespace

ServiceRecord ServiceRecord::parse(const std::vector<std::string>& entries) {
    std::map<std::string, std::optional<std::string>> values;  // nothing: the key came twice
    for (const auto& entry : entries) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos || entry.size() > txtStringLimit) continue;
        const std::string key = entry.substr(0, equals);
        if (!isValidKey(key)) continue;
        auto [found, inserted] = values.try_emplace(key, entry.substr(equals + 1));
        // The emptied key stays in the map, so a third copy cannot bring it back: id=a, id=b, id=c
        // leaves no id.
        if (!inserted) found->second.reset();
    }
    ServiceRecord record;
    if (auto id = values.find("id"); id != values.end() && id->second && isValidID(*id->second)) {
        record.id = id->second;
    }
    if (auto name = values.find("name"); name != values.end() && name->second) record.name = name->second;
    return record;
}

std::vector<std::string> ServiceRecord::entries(const std::string& id, const std::string& name) {
    const std::string prefix = "name=";
    // The name's limit is 250, 255 less the 5 bytes of the prefix, because parse skips longer
    // strings whole.
    return {"id=" + id, prefix + OutsideText::bounded(decodeUtf8Lenient(name), txtStringLimit - prefix.size())};
}

std::string printablePeerText(std::string_view text, std::size_t maxBytes) {
    const std::string decoded = decodeUtf8Lenient(text);
    std::string visible;
    for (std::size_t i = 0; i < decoded.size();) {
        const auto lead = static_cast<unsigned char>(decoded[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: for C3 A9 it is 0x1F, giving 3, and the
        // loop then makes 3 << 6 | 0x29 = 0xE9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < decoded.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(decoded[i + k]) & 0x3F);
        }
        if (!OutsideText::isInvisibleControl(c)) visible.append(decoded, i, length);
        i += length;
    }
    return OutsideText::bounded(visible, maxBytes);
}

}  // namespace lanternfig
