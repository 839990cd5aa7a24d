#pragma once

#include <QDBusConnection>
#include <QObject>

namespace lanternfig {

// Whether the system runs in power-saver mode: power-profiles-daemon's
// active profile is "power-saver". Read once at start and kept current from
// the daemon's change signal; without the daemon (or a system bus) it is off.
// Nothing here waits: the first answer arrives a moment after start-up.
class PowerProfileMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "net.hadess.PowerProfiles";
    static constexpr const char* path = "/net/hadess/PowerProfiles";
    static constexpr const char* interface = "net.hadess.PowerProfiles";
    static constexpr const char* property = "ActiveProfile";
    static constexpr const char* powerSaverProfile = "power-saver";

    explicit PowerProfileMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    bool isPowerSaver() const { return powerSaver_; }

signals:
    void powerSaverChanged();

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void read();
    void setProfile(const QString& profile);

    QDBusConnection bus_;
    bool powerSaver_ = false;
};

}  // namespace lanternfig
