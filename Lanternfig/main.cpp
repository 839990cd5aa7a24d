// lanternfig-app: the tray application that lists the servers listening on
// this computer.
#include <QApplication>
#include <QQuickStyle>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "DesktopProgram.h"
#include "Shortcuts/ShortcutsAdaptor.h"
#include "SignalWatcher.h"
#include "Startup/AppLog.h"
#include "Startup/AppStartup.h"
#include "Startup/ApplicationBus.h"
#include "Startup/BusLimits.h"
#include "Startup/BusRelay.h"
#include "Support/LanternfigConstants.h"

using namespace lanternfig;

// How long the GUI thread has to end the application after a termination
// signal before the signal's own thread does: the normal end takes a few
// milliseconds, unless the GUI thread waits on something (an X server that
// does not answer, a long layout).
static constexpr std::chrono::milliseconds quitPatience{500};

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists, so every thread inherits the mask and the
    // signals arrive only through the watcher.
    SignalWatcher::blockTerminationSignals();
    // Before anything that may wait on the X server or the session bus: a
    // termination signal ends the application within this long whatever its
    // GUI thread is doing (nothing is left to save at its end, see below).
    SignalWatcher watcher;
    if (watcher.isWatching()) {
        watcher.endProcessWithin(quitPatience);
    } else {
        SignalWatcher::unblockTerminationSignals();
    }
    // Every connection to the session bus, Qt's own included, goes through
    // the relay, which no message can make close. It changes the environment
    // for a moment, so it comes before any thread but the watcher's, which
    // only waits for a signal.
    QString noRelay;
    const bool relayed = BusRelay::routeSessionBus(BusLimits::largestMessage, &noRelay);
    // The panels place their own windows, which only X11 allows.
    DesktopProgram::chooseXcbWhenDisplaySet();
    DesktopProgram::chooseSoftwareSceneGraph();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lanternfig");
    QApplication::setApplicationVersion(QString::fromUtf8(Lanternfig::version));
    QApplication::setDesktopFileName("dev.lanternfig.Lanternfig");
    // The settings window's controls take the theme's colours through their palette.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) QQuickStyle::setStyle("Fusion");
    // The application lives in the tray: closing a panel must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!relayed) {
        qCWarning(appLog).noquote() << "a large message keeps the application reading for a while: its "
                                       "connections to the session bus have no relay:"
                                    << noRelay;
    }
    // One instance per session: a second launch asks the first to show itself.
    // The name lives on connections of its own, which pass over a message
    // too large to be a call of ours unread and keep the name, while the
    // shared one (the notifications', the tray's) never stops reading.
    BusLimits::keepReading(QDBusConnection::sessionBus());
    QDBusConnection own = ApplicationBus::connectOwn();
    ApplicationBus bus(own, nullptr, ApplicationBus::connectOwn);
    // Desktop shortcuts and `lanternfig copy` reach the application here.
    auto* shortcuts = new ShortcutsAdaptor(&bus, own);
    switch (bus.claim()) {
    case ApplicationBus::Claim::heldByAnother:
        if (!ApplicationBus::activateRunning(QDBusConnection::sessionBus(), ApplicationBus::activatePatience)) {
            qCWarning(appLog) << "already running, but it did not answer";
        }
        return 0;
    case ApplicationBus::Claim::noBus:
        qCWarning(appLog).noquote().nospace() << bus.error() << "; a second launch will not find this one";
        break;
    case ApplicationBus::Claim::acquired:
        bus.needs(QDBusConnection::sessionBus());
        break;
    }

    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, &QCoreApplication::quit);
    // Once the session bus it started on is gone, the application could
    // neither answer nor show its tray item, and its name would be free for
    // any program to take: it ends, as desktop programs do.
    QObject::connect(&bus, &ApplicationBus::busGone, &app, [](const QString& why) {
        qCWarning(appLog).noquote().nospace() << "the session bus went away (" << why << "); Lanternfig ends";
        QCoreApplication::exit(1);
    });

    AppStartup startup(bus);
    startup.serveShortcuts(*shortcuts);
    const int status = app.exec();
    // Every setting and the widget data are already on disk, each replaced
    // whole when it changed, so there is nothing left to save. Unwinding
    // would wait for a scan or a round of probes still in flight, which can
    // take seconds; the process ends at once instead, and the session bus
    // frees the name when the connection closes.
    std::fflush(nullptr);
    std::_Exit(status);
}
