#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <string>
#include <string_view>

namespace lanternfig {

class ProgramTheme;

// The theme the user chose for Lanternfig, as the tray application keeps it
// in its settings file, handed to the Companion's own windows now and after
// every change of that file: the Companion looks like the program it serves,
// light or dark. The file is only read; a missing or damaged one (the
// application reports its own damage) means the default theme.
class AppThemeChoice : public QObject {
    Q_OBJECT
public:
    // How long a burst of changes to the settings folder settles before the file is read again.
    static constexpr int settleMs = 100;

    AppThemeChoice(std::filesystem::path settingsFile, ProgramTheme& theme, QObject* parent = nullptr);

    // The theme id a settings document names; empty (the default theme) for
    // anything else.
    static std::string themeIdIn(std::string_view text);

private:
    void reload();
    void watch();

    std::filesystem::path file_;
    ProgramTheme& theme_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

}  // namespace lanternfig
