/*
 * Stores a new profile, then announces it with a hand-built D-Bus property-change signal.
 */
#include "Startup/FakePowerProfiles.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace lanternfig::testing {

void FakePowerProfiles::setProfile(const QString& profile) {
    // Set before the signal goes out, so a listener that reads the property back gets the new
    // value.
    profile_ = profile;
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/net/hadess/PowerProfiles"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    // The empty last list is for properties invalidated without a value; here the value is sent.
    changed << QStringLiteral("net.hadess.PowerProfiles") << QVariantMap{{QStringLiteral("ActiveProfile"), profile}}
            << QStringList();
    bus_.send(changed);
}

}  // namespace lanternfig::testing
