#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace lanternfig::testing {

using PortalSettings = QMap<QString, QVariantMap>;

// The desktop's settings portal as far as the style reads it: ReadAll over
// namespaces and the SettingChanged signal, served on a bus connection of
// its own so the watcher reaches it over the bus like the real one.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakeSettingsPortal(PortalSettings settings)
        : settings_(std::move(settings)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-settings-portal")) {
        qDBusRegisterMetaType<PortalSettings>();
        bus_.registerObject("/org/freedesktop/portal/desktop", this, QDBusConnection::ExportAllSlots);
        registered_ = bus_.registerService("org.freedesktop.portal.Desktop");
    }
    ~FakeSettingsPortal() override {
        bus_.unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus("fake-settings-portal");
    }

    bool registered() const { return registered_; }

    void change(const QString& space, const QString& key, const QVariant& value) {
        settings_[space][key] = value;
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.Settings", "SettingChanged");
        signal << space << key << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }

public slots:
    PortalSettings ReadAll(const QStringList& namespaces) {
        PortalSettings answer;
        for (const QString& space : namespaces) {
            if (settings_.contains(space)) answer[space] = settings_[space];
        }
        return answer;
    }

private:
    PortalSettings settings_;
    QDBusConnection bus_;
    bool registered_ = false;
};

}  // namespace lanternfig::testing

Q_DECLARE_METATYPE(lanternfig::testing::PortalSettings)
