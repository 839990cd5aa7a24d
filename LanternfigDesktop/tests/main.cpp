// The style's tests need one QGuiApplication for the whole run. Without a
// platform chosen they run offscreen with the software renderer, so they
// never open a window on the user's desktop.
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "StyleTypes.h"
#include "testing/OffscreenQt.h"

int main(int argc, char** argv) {
    lanternfig::testing::prepareOffscreenQt();
    // The desktop's own accessibility settings must not change what the
    // tests see: no session bus, unless ctest gave this run a private one.
    if (!qEnvironmentVariableIsSet("LANTERNFIG_PRIVATE_SESSION_BUS")) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Nor the user's own settings files.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    lanternfig::StyleTypes::registerTypes();
    return RUN_ALL_TESTS();
}
