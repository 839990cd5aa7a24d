#pragma once

#include <QDBusMessage>
#include <QObject>

#include <chrono>

class QFileSystemWatcher;

#include "DesktopAccessibility.h"

namespace lanternfig {

// Reads the desktop's accessibility preferences from the settings portal
// (org.freedesktop.portal.Settings) on the session bus, without blocking,
// and follows its SettingChanged signal while the program runs. Without a
// session bus (no DBUS_SESSION_BUS_ADDRESS) or a portal it reads and watches
// KDE's kdeglobals instead; what nothing answers stays off.
class DesktopSettingsWatcher : public QObject {
    Q_OBJECT

public:
    // The one watcher of the program, started on first use (GUI thread).
    static DesktopSettingsWatcher& shared();

    // How long the first reading waits for the portal: a desktop without one
    // answers at once, and a hung one leaves the preferences off, not the
    // program waiting.
    static constexpr std::chrono::milliseconds portalPatience{2000};

    const DesktopAccessibility& current() const { return current_; }

    // The portal's SettingChanged signal, whatever its arguments (public:
    // QtDBus delivers only to public slots).
public slots:
    void settingChanged(const QDBusMessage& message);

signals:
    void changed(const lanternfig::DesktopAccessibility& preferences);

private:
    DesktopSettingsWatcher();
    void readKdeGlobals();
    void update(DesktopAccessibility next);

    DesktopAccessibility current_;
    QFileSystemWatcher* files_ = nullptr;
};

}  // namespace lanternfig
