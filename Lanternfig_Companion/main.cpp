// lanternfig-companion: stops servers on behalf of the Lanternfig tray
// application, over a socket only that application may use.
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickStyle>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "CompanionDelegate.h"
#include "CompanionPaths.h"
#include "DesktopProgram.h"
#include "InstanceLock.h"
#include "SignalWatcher.h"
#include "WindowChannel.h"

Q_DECLARE_LOGGING_CATEGORY(companionLog)

using namespace lanternfig;

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);

    const CompanionPaths paths = CompanionPaths::current();

    // A second launch asks the running Companion for its window and leaves
    // without touching the socket or opening a display of its own.
    InstanceLock lock(paths.lockFile());
    if (lock.status() == InstanceLock::Status::heldByAnother) {
        if (!WindowChannel::askToShow(paths.windowChannel(), WindowChannel::askPatience)) {
            qCWarning(companionLog) << "already running, but its window could not be shown";
        }
        return 0;
    }
    if (lock.status() == InstanceLock::Status::unavailable) {
        // Serving may still work; the socket layer itself refuses a second server.
        qCWarning(companionLog).noquote() << "no single-instance lock:" << QString::fromStdString(lock.error());
    }

    // Before any thread exists, so every thread inherits the mask and the
    // signals arrive only through the watcher.
    SignalWatcher::blockTerminationSignals();
    lanternfig::DesktopProgram::chooseSoftwareSceneGraph();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Lanternfig Companion");
    QGuiApplication::setDesktopFileName("dev.lanternfig.Lanternfig.Companion");
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) QQuickStyle::setStyle("Fusion");

    SignalWatcher watcher;
    if (watcher.isWatching()) {
        QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, &QCoreApplication::quit);
    } else {
        SignalWatcher::unblockTerminationSignals();
    }

    const char* path = std::getenv("PATH");
    CompanionDelegate delegate(paths, path ? path : "");

    WindowChannel channel;
    if (lock.status() == InstanceLock::Status::acquired) {
        if (!channel.listen(paths.windowChannel())) {
            qCWarning(companionLog) << "a second launch will not be able to show this window";
        }
        QObject::connect(&channel, &WindowChannel::showRequested, &delegate, &CompanionDelegate::showWindow);
    }

    delegate.applicationDidFinishLaunching();
    int status = app.exec();
    channel.close();
    if (delegate.applicationWillTerminate() > 0) {
        // A stop that hangs (a process that never lets go, a file that
        // blocks) must not keep the Companion alive: the socket is gone,
        // and ending here releases the lock.
        std::fprintf(stderr, "lanternfig-companion: quitting with a stop still in progress\n");
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
