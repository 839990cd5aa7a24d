#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "Settings/SettingsFile.h"
#include "Settings/SettingsStore.h"
#include "Support/FileReading.h"

// What the settings file tests share: a store over a real file, and edits
// made the way editors make them.
namespace lanternfig::settingsfiles {

inline std::unique_ptr<SettingsStore> storeAt(const std::filesystem::path& file, LoginTarget login = {}) {
    return std::make_unique<SettingsStore>(std::make_unique<SettingsFile>(file), std::move(login));
}

// As an editor saves: a new file renamed over the old one.
inline void replaceFile(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path temporary = file.string() + ".edit";
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, file);
}

inline long lineCount(const std::string& said) { return std::count(said.begin(), said.end(), '\n'); }

inline std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeSettings(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Settings 10 bytes short of the most the readers take (ReadLimit::settings),
// written compact as the store writes them, nearly all of them hidden process
// names ("server-0" and on, then one long one): any change that adds a key
// makes the file too large to read back.
inline std::string nearlyFullSettings() {
    Json names = Json::array();
    Json document = {{"theme", "mycelium"},
                     {"listOptions",
                      {{"sort", "port"}, {"showNonWeb", false}, {"showDesktopApps", false}, {"hiddenPorts", Json::array()}}}};
    const auto size = [&] {
        document["listOptions"]["hiddenProcessNames"] = names;
        return document.dump().size() + 1;
    };
    // Each name adds its quotes and a comma.
    for (std::size_t total = size(); total + 40 < ReadLimit::settings;) {
        names.push_back("server-" + std::to_string(names.size()));
        total += names.back().get<std::string>().size() + 3;
    }
    names.push_back(std::string(ReadLimit::settings - 10 - size() - 3, 'x'));
    if (size() != ReadLimit::settings - 10) throw std::logic_error("the settings are not nearly full");
    return document.dump() + "\n";
}

// stat(2) of `path`, through links; zeros when it fails.
inline struct stat statusOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

}  // namespace lanternfig::settingsfiles
