#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <string_view>

#include "Shortcuts/ShortcutsBus.h"

namespace lanternfig {

// The application's place on the session bus: the well-known name
// `dev.lanternfig.Lanternfig` keeps it to one instance per session, and the
// standard freedesktop application interface at `/dev/lanternfig/Lanternfig`
// lets a second launch (or the desktop) ask the first to show itself.
// Other interfaces (the shortcuts') are adaptors on the same object.
class ApplicationBus : public QObject {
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

    explicit ApplicationBus(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~ApplicationBus() override;

    // Takes the name and exports the object. Nothing is queued: when another
    // process owns the name, it keeps it.
    Claim claim();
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

private:
    QDBusConnection bus_;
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
