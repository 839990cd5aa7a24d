#pragma once

// The folders of a real lanternfig-app a test starts: a home and XDG
// folders of its own in a temporary folder, on the test's X server.
#include <QProcessEnvironment>

#include <filesystem>

#include "testing/TemporaryFolder.h"

namespace lanternfig::testing {

inline QProcessEnvironment appEnvironment(const TemporaryFolder& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.folder("home")));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.folder("config")));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(home.folder("data")));
    const std::string runtime = home.folder("runtime");
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
}

inline std::filesystem::path appSettingsFile(const TemporaryFolder& home) {
    return home.path() / "config" / "lanternfig" / "settings.json";
}

}  // namespace lanternfig::testing
