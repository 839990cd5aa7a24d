#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Settings/SettingsFile.h"
#include "Settings/SettingsStore.h"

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

}  // namespace lanternfig::settingsfiles
