// The application's tests need one QApplication for the whole run (the tray
// icon and menus are widgets). Without a platform chosen they run offscreen
// with the software renderer, so they never open a window on the desktop.
#include <QApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <cstring>

#include "Settings/SettingsWriterChild.h"

namespace {

// The offscreen platform cannot pass size limits on to a window manager and
// says so on every resize; that is expected here and would bury real output.
QtMessageHandler standardAppTestHandler = nullptr;

void appTestMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    standardAppTestHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    // A helper role of this program for the crash tests, before anything of Qt starts.
    if (argc == 3 && lanternfig::SettingsWriterChild::flag == argv[1]) {
        return lanternfig::SettingsWriterChild::run(argv[2]);
    }
    standardAppTestHandler = qInstallMessageHandler(appTestMessageHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle("Fusion");
    return RUN_ALL_TESTS();
}
