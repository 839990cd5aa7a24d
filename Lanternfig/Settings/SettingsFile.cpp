#include "Settings/SettingsFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "Support/JsonParsing.h"
#include "Support/LanternfigConstants.h"
#include "Support/XdgDirectories.h"

namespace lanternfig {

namespace fs = std::filesystem;

// The settings window's sentence names the limit.
static_assert(ReadLimit::settings == std::size_t{1} << 20);

namespace {

void say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str()); }

// A file that is there but may not be read (mode 000, another user's): not
// damaged, only closed to this user for now.
bool mayNotBeRead(const JsonFile::Loaded& loaded, const fs::path& path) {
    struct stat entry {};
    return loaded.outcome == JsonFile::Outcome::damaged && (loaded.error == EACCES || loaded.error == EPERM) &&
           ::lstat(path.c_str(), &entry) == 0;
}

std::optional<Json> settingsObject(const JsonFile::Loaded& loaded) {
    if (loaded.outcome != JsonFile::Outcome::read) return std::nullopt;
    auto document = json::tryParse(loaded.text);
    if (document && document->is_object()) return document;
    return std::nullopt;
}

// A refused text is told from the next by its bytes; a file that could not
// be read, by the failure and the entry's identity and time of change.
std::string identityOf(const JsonFile::Loaded& loaded, const fs::path& path) {
    if (loaded.outcome == JsonFile::Outcome::read) return "text " + loaded.text;
    std::string identity = "unreadable " + loaded.reason;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        identity += " " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + " " +
                    std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec);
    }
    return identity;
}

}  // namespace

SettingsFile::SettingsFile(fs::path path) : file_(std::move(path)) {}

std::optional<fs::path> SettingsFile::standardPath() {
    auto home = XdgDirectories::configHome();
    if (!home) return std::nullopt;
    return *home / std::string(Lanternfig::folderName) / "settings.json";
}

Json SettingsFile::load() {
    JsonFile::Loaded loaded = file_.readQuietly();
    if (loaded.outcome == JsonFile::Outcome::missing) return Json::object();
    if (auto document = settingsObject(loaded)) {
        lastBytes_ = std::move(loaded.text);
        lastDocument_ = *document;
        return std::move(*document);
    }
    refuse(loaded, path().string() + " cannot be read", "using the defaults");
    return Json::object();
}

std::optional<Json> SettingsFile::reload() {
    JsonFile::Loaded loaded = file_.readQuietly();
    if (loaded.outcome != JsonFile::Outcome::damaged && std::exchange(closed_, false)) {
        say(loaded.outcome == JsonFile::Outcome::read
                ? path().string() + " can be read again: its settings are taken, and changes are saved to it"
                : path().string() + " is gone: changes are saved to a new file");
    }
    // A file removed changes nothing: what is in memory is written again at
    // the next change. Nor does the store's own last write.
    if (loaded.outcome == JsonFile::Outcome::missing ||
        (loaded.outcome == JsonFile::Outcome::read && loaded.text == lastBytes_)) {
        file_.forgetDamage();
        lastRefused_.reset();
        return std::nullopt;
    }
    if (auto document = settingsObject(loaded)) {
        lastBytes_ = std::move(loaded.text);
        lastDocument_ = *document;
        file_.forgetDamage();
        lastRefused_.reset();
        return document;
    }
    refuse(loaded, path().string() + " was changed but cannot be read", "nothing changed");
    return std::nullopt;
}

void SettingsFile::refuse(const JsonFile::Loaded& loaded, std::string_view opening, std::string_view consequence) {
    std::string identity = identityOf(loaded, path());
    // The watch sees one edit as several events: it is said once.
    if (identity == lastRefused_) return;
    lastRefused_ = std::move(identity);

    const bool isText = loaded.outcome == JsonFile::Outcome::read;
    std::string line = std::string(opening) + " (" +
                       (isText ? "not a JSON object nested at most " + std::to_string(json::maxNesting) + " levels deep"
                               : loaded.reason) +
                       "); " + std::string(consequence);
    struct stat entry {};
    closed_ = mayNotBeRead(loaded, path());
    if (closed_) {
        // Nothing is wrong with it that the user cannot mend with a chmod:
        // it stays as it is, and nothing is written over it.
        file_.forgetDamage();
        line += ", and the file is left as it is: changes are kept in memory until it can be read";
    } else if (auto kept = isText ? file_.keepCopy(loaded.text) : file_.keepLink()) {
        file_.forgetDamage();
        line += ", and it is kept as " + kept->string();
    } else if (::lstat(path().c_str(), &entry) != 0) {
        // Not even the entry can be seen (a folder that may not be entered):
        // nothing is there to keep, and once it can be read it is read.
        file_.forgetDamage();
    } else if (auto next = file_.nextAsidePath()) {
        file_.keepAsideBeforeNextWrite();
        line += ", and it is kept as " + next->string() + " before the settings are next saved";
    } else {
        file_.keepAsideBeforeNextWrite();
        line += "; it cannot be kept aside while " + corruptPath().string() + " and the " +
                std::to_string(JsonFile::maxKeptAside - 1) +
                " names after it keep earlier ones, and the settings are not saved until some of those are removed";
    }
    say(line);
}

SaveResult SettingsFile::save(const Json& document) {
    // Settings the user may not read are not ours to replace.
    if (closed_) return SaveResult::keptInMemory;
    // What is in the file already, whatever its layout, is not written again:
    // a launch that changes nothing leaves the file as the user keeps it.
    if (lastDocument_ && *lastDocument_ == document) {
        JsonFile::Loaded now = file_.readQuietly();
        if (auto stored = settingsObject(now); stored && *stored == document) return SaveResult::saved;
    }
    std::string bytes;
    try {
        bytes = document.dump() + "\n";
    } catch (const Json::exception& error) {
        refusal_ = "That change wasn't saved: " + std::string(error.what());
        say("a change to the settings was not made: " + std::string(error.what()));
        return SaveResult::refused;
    }
    // The next launch would refuse such a file and start from the defaults.
    if (bytes.size() > file_.limit()) {
        refusal_ = tooLargeText;
        say("a change to the settings was not made: with it " + path().string() + " would take " +
            std::to_string(bytes.size()) + " bytes, more than the " + std::to_string(file_.limit()) +
            " Lanternfig reads; nothing changed");
        return SaveResult::refused;
    }
    if (!file_.write(bytes)) return SaveResult::keptInMemory;
    lastBytes_ = std::move(bytes);
    lastDocument_ = document;
    lastRefused_.reset();
    return SaveResult::saved;
}

}  // namespace lanternfig
