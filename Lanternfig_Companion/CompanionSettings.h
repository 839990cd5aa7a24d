#pragma once

#include <filesystem>

#include "Support/JsonFile.h"

namespace lanternfig {

// The Companion's own small settings file, separate from the tray
// application's settings: one flag, "welcomed", set once the first launch has
// registered the login item and shown the window. Keys it does not know are
// kept; a damaged file is reported and kept aside (JsonFile).
class CompanionSettings {
public:
    explicit CompanionSettings(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_.path(); }

    // False when the file is missing or cannot be read as ours.
    bool welcomed() const;

    // Writes the flag, keeping any other keys of the file. False when the
    // file could not be written (reported on standard error).
    bool setWelcomed(bool value) const;

private:
    mutable JsonFile file_;
};

}  // namespace lanternfig
