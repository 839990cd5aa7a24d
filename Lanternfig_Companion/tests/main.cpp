// The Companion's tests need one QGuiApplication for the whole run. Without
// a platform chosen they run offscreen with the software renderer, so they
// never open a window on the user's desktop.
#include <QGuiApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

namespace {

// The offscreen platform cannot pass size limits on to a window manager and
// says so on every resize; that is expected here and would bury real output.
QtMessageHandler standardHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    standardHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    standardHandler = qInstallMessageHandler(messageHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle("Fusion");
    return RUN_ALL_TESTS();
}
