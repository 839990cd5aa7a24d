#include "AppThemeChoice.h"

#include "ProgramTheme.h"
#include "Support/FileReading.h"
#include "Support/JsonParsing.h"

namespace lanternfig {

namespace {

// The application's settings key for its theme.
constexpr const char* themeKey = "theme";

}  // namespace

AppThemeChoice::AppThemeChoice(std::filesystem::path settingsFile, ProgramTheme& theme, QObject* parent)
    : QObject(parent), file_(std::move(settingsFile)), theme_(theme) {
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, &AppThemeChoice::reload);
    // The application replaces the file whole (a rename), which only its
    // folder sees; the file itself is watched too, for editors that write in place.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, &settle_, qOverload<>(&QTimer::start));
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
    reload();
}

std::string AppThemeChoice::themeIdIn(std::string_view text) {
    auto document = json::tryParse(text);
    if (!document || !document->is_object()) return {};
    auto found = document->find(themeKey);
    if (found == document->end() || !found->is_string()) return {};
    return found->get<std::string>();
}

void AppThemeChoice::reload() {
    auto text = tryReadFile(file_.c_str(), ReadLimit::settings);
    theme_.setThemeId(QString::fromStdString(text ? themeIdIn(*text) : std::string()));
    watch();
}

void AppThemeChoice::watch() {
    std::error_code error;
    const std::filesystem::path folder = file_.parent_path();
    // Before the application ever wrote its settings, the folder above
    // tells when theirs appears.
    if (!std::filesystem::exists(folder, error)) {
        const QString above = QString::fromStdString(folder.parent_path().string());
        if (std::filesystem::exists(folder.parent_path(), error) && !watcher_.directories().contains(above)) {
            watcher_.addPath(above);
        }
        return;
    }
    for (const std::filesystem::path& path : {folder, file_}) {
        const QString text = QString::fromStdString(path.string());
        if (std::filesystem::exists(path, error) && !watcher_.files().contains(text) &&
            !watcher_.directories().contains(text)) {
            watcher_.addPath(text);
        }
    }
}

}  // namespace lanternfig
