// The Companion's tests need one QGuiApplication for the whole run. Without
// a platform chosen they run offscreen with the software renderer, so they
// never open a window on the user's desktop.
#include <QGuiApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include "testing/OffscreenQt.h"

int main(int argc, char** argv) {
    lanternfig::testing::prepareOffscreenQt();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle("Fusion");
    return RUN_ALL_TESTS();
}
