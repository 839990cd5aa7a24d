#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QThreadPool>
#include <QVariantList>

#include <functional>

#include "Shortcuts/ServerService.h"

namespace lanternfig {

// The shortcuts of the running application on the session bus: the
// interface dev.lanternfig.Lanternfig, an adaptor on the application's object
// /dev/lanternfig/Lanternfig (its owner, exported with its adaptors).
// Desktop shortcuts and scripts reach it directly or through `lanternfig`
// (whose `copy` needs it: the application owns the clipboard).
//
// Each call builds a fresh server service and runs on a thread of this
// object's own pool, never on the GUI thread: a call may scan, probe and
// wait up to 20 s for a stop. Answers are the shortcuts' sentences; failures
// are D-Bus errors named dev.lanternfig.Lanternfig.Error.<Kind> carrying the
// sentence. Stop does what it is asked: asking the user first is the
// caller's part, and StopPrompt gives the question to ask.
class ShortcutsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "dev.lanternfig.Lanternfig")

public:
    using ServiceMaker = std::function<ServerService(bool probe)>;

    static constexpr int threadCount = 4;

    // Adds the interface to `owner`, which is exported on `bus`, where the
    // replies go; `makeService` defaults to ServerService::live.
    explicit ShortcutsAdaptor(QObject* owner, QDBusConnection bus = QDBusConnection::sessionBus(),
                              ServiceMaker makeService = {});
    // Waits for the calls in flight; their replies are dropped.
    ~ShortcutsAdaptor() override;

public Q_SLOTS:
    // Each call's message follows the inputs and is not seen on the bus:
    // every reply is sent later, from the pool.

    // "2 servers: 3000 Vite, 8080 python3" for the web servers.
    QString List(const QDBusMessage& call);
    bool IsPortInUse(int port, const QDBusMessage& call, QString& sentence);
    // "Opened http://localhost:5173."
    QString Open(int port, const QDBusMessage& call);
    // The address put on the clipboard, and "Copied " + it.
    QString CopyAddress(int port, const QDBusMessage& call, QString& sentence);
    // "Stop Vite on port 5173?" with the warnings a user must see first.
    QString StopPrompt(int port, const QDBusMessage& call);
    // Stops the server on the port, never forced; the Companion's sentence.
    QString Stop(int port, const QDBusMessage& call);

private:
    // Answers `call` later: `work` runs on the pool and returns the reply's
    // arguments or throws IntentFailure; `onGuiThread`, when given, sees the
    // arguments on this object's thread before the reply goes.
    void answerLater(const QDBusMessage& call, std::function<QVariantList(const ServerService& service)> work,
                     bool probe, std::function<void(const QVariantList&)> onGuiThread = {});

    QDBusConnection bus_;
    ServiceMaker makeService_;
    QThreadPool pool_;
};

}  // namespace lanternfig
