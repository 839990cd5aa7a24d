/*
 * Sets up the process environment first, then creates the Qt application and runs GoogleTest,
 * since Qt reads variables such as the platform choice when the application is constructed.
 */
#include "testing/QtTestRun.h"

#include <QApplication>
#include <QQuickStyle>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

#include "testing/OffscreenQt.h"

namespace lanternfig::testing {

int runQtTests(int argc, char** argv, const std::function<void()>& ready) {
    prepareOffscreenQt();
    if (!qEnvironmentVariableIsSet("LANTERNFIG_PRIVATE_SESSION_BUS")) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Declared before the application, so it is destroyed after it: the folders outlast every test
    // and the application's own shutdown.
    QTemporaryDir folders;
    if (!folders.isValid()) {
        std::fprintf(stderr, "cannot make the tests' XDG folders: %s\n", qPrintable(folders.errorString()));
        return 1;
    }
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        // For example, XDG_CONFIG_HOME points at the subfolder xdg_config_home.
        const QString path = folders.filePath(QString::fromLatin1(variable).toLower());
        QDir().mkpath(path);
        qputenv(variable, path.toLocal8Bit());
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle("Fusion");
    if (ready) ready();
    return RUN_ALL_TESTS();
}

}  // namespace lanternfig::testing
