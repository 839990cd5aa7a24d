// The widget's tests need one QApplication (its context menu is a native
// one) for the whole run.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "testing/OffscreenQt.h"

int main(int argc, char** argv) {
    lanternfig::testing::prepareOffscreenQt();
    // The desktop's own accessibility settings must not change what the
    // tests see: no session bus, and no settings files of the user.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
