// The widget's tests need one QApplication (its context menu is a native
// one) for the whole run. Without a platform chosen they run offscreen with
// the software renderer, so they never open a window on the user's desktop.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The offscreen platform cannot pass size limits on to a window manager and
// says so on every resize; that is expected here and would bury real output.
QtMessageHandler widgetTestsStandardHandler = nullptr;

void widgetTestsMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    widgetTestsStandardHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    widgetTestsStandardHandler = qInstallMessageHandler(widgetTestsMessageHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }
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
