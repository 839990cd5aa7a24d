#include "CompanionSettings.h"

#include "Support/FileReading.h"
#include "Support/FileWriting.h"
#include "Support/JsonCoding.h"

namespace lanternfig {

namespace {

// The file's object, or an empty one when it is missing or not an object.
Json load(const std::filesystem::path& file) {
    try {
        Json json = Json::parse(readFileOrThrow(file), nullptr, false);
        if (json.is_object()) return json;
    } catch (const FileError&) {
    }
    return Json::object();
}

}  // namespace

bool CompanionSettings::welcomed() const {
    Json json = load(file_);
    auto value = json.find("welcomed");
    return value != json.end() && value->is_boolean() && value->get<bool>();
}

void CompanionSettings::setWelcomed(bool value) const {
    Json json = load(file_);
    json["welcomed"] = value;
    createDirectories(file_.parent_path(), 0700);
    writeFileAtomically(file_, json.dump() + "\n", 0600);
}

}  // namespace lanternfig
