/*
 * Adjusts Qt's platform and renderer before they are first used, leaving a non-empty choice in the
 * environment alone, and looks up the path of the running executable.
 */
#include "DesktopProgram.h"

#include <QQuickWindow>
#include <QtGlobal>

namespace lanternfig::DesktopProgram {

void chooseXcbWhenDisplaySet() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

void chooseSoftwareSceneGraph() {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

std::filesystem::path ownExecutable() {
    std::error_code error;
    // The error_code overload reports a failure through `error` instead of throwing.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace lanternfig::DesktopProgram
