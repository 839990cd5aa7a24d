#pragma once

// What every Qt program's test runner does before its application object
// exists: run offscreen with the software renderer unless a platform was
// chosen (the screenshot runs choose xcb under Xvfb), so no test opens a
// window on the user's desktop, and keep the offscreen platform's expected
// complaints out of the output. Header only: it is for the Qt test programs.
#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace lanternfig::testing {

namespace offscreenDetail {

inline QtMessageHandler& standardHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// The offscreen platform cannot pass size limits on to a window manager and
// says so on every resize; that is expected here and would bury real output.
inline void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    standardHandler()(type, context, message);
}

}  // namespace offscreenDetail

inline void prepareOffscreenQt() {
    offscreenDetail::standardHandler() = qInstallMessageHandler(offscreenDetail::quietHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }
}

}  // namespace lanternfig::testing
