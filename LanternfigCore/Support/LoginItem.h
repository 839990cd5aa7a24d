#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lanternfig {

// A login item could not be added or removed; the message is a sentence for
// the user naming the file or folder and the system's reason.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One program's entry in the user's autostart folder,
// "<config home>/autostart/<id>.desktop", which the desktop session reads at
// login. Nothing is cached: every question reads the file again, so the
// answer is what the session will actually do.
class LoginItem {
public:
    LoginItem(std::filesystem::path configHome, std::string id, std::string name, std::string comment = {});

    std::filesystem::path filePath() const;

    // The command the entry runs at login; nothing when there is no entry, it
    // cannot be read, or it is switched off (Hidden=true, or
    // X-GNOME-Autostart-enabled=false).
    std::optional<std::vector<std::string>> command() const;

    // Whether the session will start `executable` at login.
    bool isEnabled(const std::filesystem::path& executable) const;

    // Writes the entry for `command` (program first), replacing any earlier
    // one in a single step. Throws LoginItemError.
    void enable(const std::vector<std::string>& command) const;

    // Removes the entry; no entry is fine. Throws LoginItemError.
    void disable() const;

    // The whole file `enable` writes.
    std::string fileText(const std::vector<std::string>& command) const;

private:
    std::filesystem::path configHome_;
    std::string id_;
    std::string name_;
    std::string comment_;
};

}  // namespace lanternfig
