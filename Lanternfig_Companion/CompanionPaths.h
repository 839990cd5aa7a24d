#pragma once

#include <filesystem>
#include <string>

namespace lanternfig {

// Where the Companion finds and keeps things. Worked out once at launch from
// the real user's home, the XDG variables and the program's own location;
// tests build one over temporary folders.
struct CompanionPaths {
    std::filesystem::path executable;    // this program, as the login item starts it
    std::filesystem::path tool;          // the `lanternfig` tool installed beside it
    std::filesystem::path binDirectory;  // where the tool's link goes: ~/.local/bin
    std::filesystem::path configHome;    // $XDG_CONFIG_HOME, else ~/.config
    std::string socketPath;              // the socket the tray application connects to

    // The socket's folder, private to the user, also holds the lock that keeps
    // the Companion to one instance and the channel a second launch uses to
    // ask the first for its window.
    std::filesystem::path instanceFolder() const;
    std::filesystem::path lockFile() const;
    std::filesystem::path windowChannel() const;
    // "<config home>/lanternfig/companion.json"
    std::filesystem::path settingsFile() const;
    // The tray application's settings, read for the theme the user chose:
    // "<config home>/lanternfig/settings.json"
    std::filesystem::path appSettingsFile() const;

    static CompanionPaths current();
};

}  // namespace lanternfig
