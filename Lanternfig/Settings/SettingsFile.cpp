#include "Settings/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "Support/FileError.h"
#include "Support/FileReading.h"
#include "Support/FileWriting.h"
#include "Support/LanternfigConstants.h"
#include "Support/XdgDirectories.h"

namespace lanternfig {

namespace fs = std::filesystem;

SettingsFile::SettingsFile(fs::path path) : path_(std::move(path)) {}

std::optional<fs::path> SettingsFile::standardPath() {
    auto home = XdgDirectories::configHome();
    if (!home) return std::nullopt;
    return *home / std::string(Lanternfig::folderName) / "settings.json";
}

fs::path SettingsFile::corruptPath() const {
    fs::path aside = path_;
    aside += ".corrupt";
    return aside;
}

Json SettingsFile::load() {
    std::string bytes;
    try {
        bytes = readFileOrThrow(path_);
    } catch (const FileError& error) {
        if (error.error() != ENOENT) {
            std::fprintf(stderr, "lanternfig-app: settings: %s; using the defaults\n", error.what());
        }
        return Json::object();
    }
    Json document = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (document.is_object()) return document;

    // Truncated, corrupt or not an object: start from the defaults, but keep
    // the bytes where the user can find them.
    std::error_code ec;
    fs::rename(path_, corruptPath(), ec);
    if (ec) {
        std::fprintf(stderr, "lanternfig-app: settings: %s cannot be read and rename to %s failed: %s\n",
                     path_.c_str(), corruptPath().c_str(), ec.message().c_str());
    } else {
        std::fprintf(stderr, "lanternfig-app: settings: %s cannot be read; kept as %s, using the defaults\n",
                     path_.c_str(), corruptPath().c_str());
    }
    return Json::object();
}

void SettingsFile::save(const Json& document) {
    try {
        createDirectories(path_.parent_path(), 0700);
        writeFileAtomically(path_, document.dump(2) + "\n", 0600);
    } catch (const FileError& error) {
        warnOnce(error.what());
    }
}

void SettingsFile::warnOnce(const std::string& what) {
    if (warned_) return;
    warned_ = true;
    std::fprintf(stderr, "lanternfig-app: settings cannot be saved (%s); changes are kept until Lanternfig quits\n",
                 what.c_str());
}

}  // namespace lanternfig
