#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Shortcuts/ShortcutsBus.h"

namespace lanternfig {

// The application's place on the session bus: the well-known name
// `dev.lanternfig.Lanternfig` keeps it to one instance per session, and the
// standard freedesktop application interface at `/dev/lanternfig/Lanternfig`
// lets a second launch (or the desktop) ask the first to show itself.
// Other interfaces (the shortcuts') are adaptors on the same object.
//
// Given a way to connect again, it keeps a second connection with the object
// exported, queued for the name behind the first. A connection that closes
// while the bus goes on hands the name to the other at once, inside the bus
// daemon, so the name is never free for a moment and callers go on being
// answered; a new queued connection takes the closed one's place. When the
// bus itself is gone (no connection can take the place, or the one the
// application cannot make again closes), it says so instead (busGone): a
// program left running without its bus answers nobody, shows no tray item,
// and leaves the name to any program that takes it. It keeps each call's
// context (QDBusContext), so an adaptor answers on the connection a call
// came on.
class ApplicationBus : public QObject, public QDBusContext {
    Q_OBJECT
public:
    // The bus's names, as the literals (NUL-terminated) they view.
    static constexpr const char* serviceName = ShortcutsBus::serviceName.data();
    static constexpr const char* objectPath = ShortcutsBus::objectPath.data();
    static constexpr const char* applicationInterface = "org.freedesktop.Application";
    // The action of ActivateAction that opens the settings window.
    static constexpr const char* preferencesAction = "preferences";

    enum class Claim {
        acquired,        // this is the one instance
        heldByAnother,   // another instance runs: ask it and leave
        noBus,           // no session bus: run without single-instance
    };

    using Connect = std::function<QDBusConnection()>;

    // On `bus`; `connectAgain`, when given, makes each further connection.
    explicit ApplicationBus(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr,
                            Connect connectAgain = {});
    ~ApplicationBus() override;

    // A new connection to the session bus of its own, which never stops
    // reading. Behind the process's relay (BusRelay::routeSessionBus), a
    // message larger than BusLimits::largestMessage is passed over unread,
    // a call answered with an error; without one, it is read whole, as any
    // program reads it.
    static QDBusConnection connectOwn();

    // Takes the name and exports the object, then queues a second connection
    // for it. Nothing is queued when another process owns the name: it keeps it.
    Claim claim();
    // The application needs `shared` too: Qt's own connection, which the
    // tray item and the notifications use and which cannot be made again.
    // Once it closes, the bus is gone for the application.
    void needs(QDBusConnection shared);
    // The connections the object is exported on, the name's owner first
    // until one of them closes.
    std::vector<QDBusConnection> connections() const { return connections_; }
    QString error() const { return error_; }

    // Asks the instance that owns the name to show itself; false when it did
    // not answer within `timeout`.
    static bool activateRunning(QDBusConnection bus, std::chrono::milliseconds timeout);
    // What a second launch waits for that answer: an instance that is busy
    // answers well within it, and a launch that gets none says so and quits
    // before a person clicking the icon wonders whether it worked.
    static constexpr std::chrono::milliseconds activatePatience{1500};

signals:
    // The desktop or a second launch asked for the application.
    void activationRequested();
    // ActivateAction("preferences"): the settings window was asked for.
    void settingsRequested();
    // The session bus is gone for the application, for the reason `why`;
    // told once, and nothing is replaced afterwards.
    void busGone(const QString& why);

private slots:
    // Some connection closed: a new one takes its place, or the bus is gone.
    void connectionClosed();

private:
    // Calls connectionClosed() when `bus` closes.
    void watch(QDBusConnection& bus);
    // Exports the object on `bus` and watches for its closing.
    bool exportOn(QDBusConnection& bus);
    // A new connection, exported and queued for the name; why not, when it could not be made.
    QString addStandby();
    void gone(const QString& why);

    std::vector<QDBusConnection> connections_;
    std::optional<QDBusConnection> shared_;
    bool gone_ = false;
    Connect connectAgain_;
    QStringList made_;  // the names of the connections connectAgain_ made, which this object ends
    bool registered_ = false;
    QString error_;
};

// org.freedesktop.Application on the application's object.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(ApplicationBus* owner);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

private:
    ApplicationBus* owner_;
};

}  // namespace lanternfig
