// lanternfig-app: the tray application that lists the servers listening on
// this computer.
#include <QApplication>
#include <QDBusConnection>

#include <csignal>

#include "Shortcuts/ShortcutsBus.h"
#include "Shortcuts/ShortcutsService.h"
#include "SignalWatcher.h"

using namespace lanternfig;

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists, so every thread inherits the mask and the
    // signals arrive only through the watcher.
    SignalWatcher::blockTerminationSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lanternfig");
    QApplication::setDesktopFileName("dev.lanternfig.Lanternfig");
    QApplication::setQuitOnLastWindowClosed(false);

    SignalWatcher watcher;
    if (watcher.isWatching()) {
        QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, &QCoreApplication::quit);
    } else {
        SignalWatcher::unblockTerminationSignals();
    }
    // Desktop shortcuts and `lanternfig copy` reach the application here.
    ShortcutsService shortcuts;
    if (!shortcuts.publish(QDBusConnection::sessionBus())) {
        qWarning("lanternfig-app: the session bus name %s is not available; shortcuts will not reach this copy",
                 ShortcutsBus::serviceName.data());
    }
    return app.exec();
}
