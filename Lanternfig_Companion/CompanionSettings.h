#pragma once

#include <filesystem>

namespace lanternfig {

// The Companion's own small settings file, separate from the tray
// application's settings: one flag, "welcomed", set once the first launch has
// registered the login item and shown the window.
class CompanionSettings {
public:
    explicit CompanionSettings(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // False when the file is missing or cannot be read as ours.
    bool welcomed() const;

    // Writes the flag, keeping any other keys of the file. Throws FileError.
    void setWelcomed(bool value) const;

private:
    std::filesystem::path file_;
};

}  // namespace lanternfig
