#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace lanternfig::testing {

// power-profiles-daemon's one property the application reads, with its
// change signal.
class FakePowerProfiles : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    FakePowerProfiles(QDBusConnection bus, QString profile) : bus_(std::move(bus)), profile_(std::move(profile)) {}

    QString activeProfile() const { return profile_; }
    // Changes the profile and says so on the bus, as the daemon does.
    void setProfile(const QString& profile);

private:
    QDBusConnection bus_;
    QString profile_;
};

}  // namespace lanternfig::testing
