#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "Companion/CompanionAnswers.h"
#include "Shortcuts/ServerService.h"
#include "Shortcuts/ShortcutsBus.h"

namespace lanternfig {

// The shortcuts of the running application on the session bus: the
// interface dev.lanternfig.Lanternfig, an adaptor on the application's object
// /dev/lanternfig/Lanternfig (its owner, exported with its adaptors).
// Desktop shortcuts and scripts reach it directly or through `lanternfig`
// (whose `copy` needs it: the application owns the clipboard).
//
// Each call gets a server service and runs on a thread of this object's own
// pool, never on the GUI thread: a call may scan, probe and wait up to 20 s
// for a stop. Answers are the shortcuts' sentences; failures are D-Bus errors
// named dev.lanternfig.Lanternfig.Error.<Kind> carrying the sentence. Stop
// does what it is asked: asking the user first is the caller's part, and
// StopPrompt gives the question to ask.
//
// The calls that act (Open, CopyAddress, Stop) are done only for a caller
// the caller rule admits, as the bus daemon knows it: a program of this user
// outside any sandbox, which could do the same itself. Others are answered
// NotAllowed. Questions are answered to anyone on the bus.
//
// Replies go out on the connection the call came on: the owner may be
// exported on more than one (see ApplicationBus), and keeps each call's
// context (QDBusContext) when it is.
//
// What callers can make it hold is bounded: calls waiting or in work at most
// `maxPending` in all and `maxPendingPerSender` from one connection (others
// are answered Busy at once); a question whose asker wants no answer, has
// left the bus or has waited past `callerPatience` is dropped before any work;
// identical List or IsPortInUse calls waiting together share one scan.
class ShortcutsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", LANTERNFIG_SHORTCUTS_INTERFACE)

public:
    using ServiceMaker = std::function<ServerService(bool probe)>;
    using KillDone = std::function<void(const CompanionKillAnswer&)>;
    // Stops `server` the way the application's own stop does; called on this
    // object's thread. `done` may run on any thread, or never when the stop's
    // owner is gone (the call then fails).
    using Stopper = std::function<void(const Server& server, bool force, KillDone done)>;

    static constexpr int threadCount = 4;
    static constexpr int maxPending = 64;
    static constexpr int maxPendingPerSender = 8;
    // D-Bus's own default time-out of a call: a caller still waiting after
    // that has stopped listening.
    static constexpr std::chrono::seconds callerPatience{25};
    // How long a stop handed to the application may take before the call is
    // answered that it timed out: the Companion's own limit and some room.
    static constexpr std::chrono::seconds stopAnswerWait{30};
    // How long the check that a caller is still on the bus may take; when
    // the bus does not answer in time the caller is served.
    static constexpr std::chrono::milliseconds ownerCheckPatience{2000};
    // How long asking the bus who a caller is may take; when the bus does
    // not answer in time, an action is not done.
    static constexpr std::chrono::milliseconds callerCheckPatience{2000};

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Adds the interface to `owner`, which is exported on `bus`, where the
    // replies go unless the owner says which connection a call came on;
    // `makeService` defaults to ServerService::live.
    explicit ShortcutsAdaptor(QObject* owner, QDBusConnection bus = QDBusConnection::sessionBus(),
                              ServiceMaker makeService = {}, Clock clock = std::chrono::steady_clock::now);
    // Waits for the calls in flight; their replies are dropped.
    ~ShortcutsAdaptor() override;

    // The application's own services, set once at start-up, before the event
    // loop runs: its questions then answer from what the application already
    // knows, and its stops go through the application's stop.
    void setServiceMaker(ServiceMaker makeService);
    void setStopper(Stopper stopper);

    // Calls taken and not yet answered or dropped.
    int pendingCalls() const;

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
    using Work = std::function<QVariantList(const ServerService& service)>;
    struct Job;

    // Answers `call` later: `work` runs on the pool and returns the reply's
    // arguments or throws IntentFailure; `onGuiThread`, when given, sees the
    // arguments on this object's thread before the reply goes. A question
    // (no effect but its answer) has a `key` under which identical ones
    // waiting together are answered at once; an action (no key) is done only
    // for a caller the caller rule admits.
    void answerLater(const QDBusMessage& call, Work work, bool probe,
                     std::function<void(const QVariantList&)> onGuiThread = {}, QString questionKey = {});
    // The connection the call being delivered came on.
    QDBusConnection callConnection() const;
    void run(const std::shared_ptr<Job>& job);
    bool stillWanted(const QDBusConnection& bus, const QDBusMessage& call,
                     std::chrono::steady_clock::time_point arrived) const;
    void release(const QDBusMessage& call);
    CompanionKillAnswer stopThroughApplication(const Server& server, bool force);

    QDBusConnection bus_;
    Clock clock_;
    QThreadPool pool_;

    mutable std::mutex lock_;  // all below, read on the pool too
    ServiceMaker makeService_;
    Stopper stopper_;
    int pending_ = 0;
    QHash<QString, int> pendingBySender_;
    QHash<QString, std::shared_ptr<Job>> waitingQuestions_;  // not started yet
};

}  // namespace lanternfig
