// The application's tests need one QApplication for the whole run (the tray
// icon and menus are widgets). Without a platform chosen they run offscreen
// with the software renderer, so they never open a window on the desktop.
#include <QApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <cstring>

#include "Settings/SettingsWriterChild.h"
#include "testing/OffscreenQt.h"

int main(int argc, char** argv) {
    // A helper role of this program for the crash tests, before anything of Qt starts.
    if (argc == 3 && lanternfig::SettingsWriterChild::flag == argv[1]) {
        return lanternfig::SettingsWriterChild::run(argv[2]);
    }
    lanternfig::testing::prepareOffscreenQt();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle("Fusion");
    return RUN_ALL_TESTS();
}
