/*
 * Converts the used-command entries to and from JSON text; reading is all or nothing.
 */
#include "Sync/Trust/ReplayFile.h"

#include "Support/SyncCoding.h"

namespace lanternfig::ReplayFile {

std::optional<Entries> parse(std::string_view text) {
    try {
        Json object = SyncCoding::decode(text);
        json::requireObject(object, "used commands");
        Entries entries;
        // One date that fails to decode drops the entries gathered so far, so a caller never takes
        // a partial list for the whole.
        for (const auto& [id, date] : object.items()) entries.insert_or_assign(id, SyncCoding::decodeDate(date, id));
        return entries;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::string encode(const Entries& entries) {
    Json object = Json::object();
    for (const auto& [id, date] : entries) object[id] = SyncCoding::encodeDate(date);
    return SyncCoding::encode(object);
}

}  // namespace lanternfig::ReplayFile
