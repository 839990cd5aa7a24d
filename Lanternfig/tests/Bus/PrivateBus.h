#pragma once

#include <QDBusConnection>
#include <QString>

#include <cstdlib>

namespace lanternfig::testing {

// Tests that own names on the session bus run only on a private bus that
// ctest starts for them (dbus-run-session), never on the user's own, where
// they would post real notifications or take the application's name.
inline bool onPrivateBus() { return std::getenv("LANTERNFIG_PRIVATE_SESSION_BUS") != nullptr; }

#define LANTERNFIG_REQUIRE_PRIVATE_BUS()                                                                      \
    if (!::lanternfig::testing::onPrivateBus())                                                               \
    GTEST_SKIP() << "needs the private session bus of its ctest entry (dbus-run-session, "                    \
                    "LANTERNFIG_PRIVATE_SESSION_BUS=1)"

// A second connection to the session bus with a unique name of its own, so a
// fake service in this process is reached over the bus like a real one.
class ExtraBusConnection {
public:
    explicit ExtraBusConnection(const QString& name)
        : name_(name), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {}
    ~ExtraBusConnection() { QDBusConnection::disconnectFromBus(name_); }
    ExtraBusConnection(const ExtraBusConnection&) = delete;
    ExtraBusConnection& operator=(const ExtraBusConnection&) = delete;

    QDBusConnection& bus() { return bus_; }

private:
    QString name_;
    QDBusConnection bus_;
};

}  // namespace lanternfig::testing
