#include "Settings/SettingsFile.h"

#include <cstdio>

#include "Support/JsonParsing.h"
#include "Support/LanternfigConstants.h"
#include "Support/XdgDirectories.h"

namespace lanternfig {

namespace fs = std::filesystem;

SettingsFile::SettingsFile(fs::path path) : file_(std::move(path)) {}

std::optional<fs::path> SettingsFile::standardPath() {
    auto home = XdgDirectories::configHome();
    if (!home) return std::nullopt;
    return *home / std::string(Lanternfig::folderName) / "settings.json";
}

Json SettingsFile::load() {
    JsonFile::Loaded loaded = file_.read();
    if (loaded.outcome == JsonFile::Outcome::read) lastBytes_ = loaded.text;
    if (loaded.outcome != JsonFile::Outcome::read) return Json::object();
    auto document = json::tryParse(loaded.text);
    if (document && document->is_object()) return std::move(*document);
    file_.markDamaged("not a JSON object nested at most " + std::to_string(json::maxNesting) + " levels deep");
    return Json::object();
}

std::optional<Json> SettingsFile::reload() {
    JsonFile::Loaded loaded = file_.read();
    // A file removed or replaced by something unreadable changes nothing:
    // what is in memory is written again at the next change.
    if (loaded.outcome != JsonFile::Outcome::read) return std::nullopt;
    if (loaded.text == lastBytes_) return std::nullopt;
    auto document = json::tryParse(loaded.text);
    if (!document || !document->is_object()) {
        // Said once per bad text, not at every event of the same edit.
        if (badBytes_ != loaded.text) {
            std::fprintf(stderr,
                         "%s: %s was changed but cannot be read as settings; nothing changed, and it is kept as "
                         "%s before the settings are next saved\n",
                         program_invocation_short_name, path().c_str(), corruptPath().c_str());
            badBytes_ = loaded.text;
            file_.keepAsideBeforeNextWrite();
        }
        return std::nullopt;
    }
    lastBytes_ = loaded.text;
    return std::move(*document);
}

void SettingsFile::save(const Json& document) {
    std::string bytes;
    try {
        bytes = document.dump() + "\n";
    } catch (const Json::exception& error) {
        std::fprintf(stderr, "%s: settings not saved: %s\n", program_invocation_short_name, error.what());
        return;
    }
    if (file_.write(bytes)) lastBytes_ = std::move(bytes);
}

}  // namespace lanternfig
