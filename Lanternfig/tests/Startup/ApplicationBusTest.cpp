#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "Bus/PrivateBus.h"
#include "Startup/ApplicationBus.h"
#include "Startup/BusLimits.h"
#include "Startup/BusRelay.h"

using namespace lanternfig;
using namespace lanternfig::testing;

// The first instance keeps the name; a second one is told, and gets it once
// the first has gone.
TEST(SessionBusApplication, OneInstancePerSession) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection firstConnection(QStringLiteral("first-instance"));
    ExtraBusConnection secondConnection(QStringLiteral("second-instance"));
    {
        ApplicationBus first(firstConnection.bus());
        ASSERT_EQ(first.claim(), ApplicationBus::Claim::acquired) << first.error().toStdString();
        ApplicationBus second(secondConnection.bus());
        EXPECT_EQ(second.claim(), ApplicationBus::Claim::heldByAnother);
    }
    ApplicationBus later(secondConnection.bus());
    EXPECT_EQ(later.claim(), ApplicationBus::Claim::acquired);
}

// A second launch asks the running instance to show itself and learns that it answered.
TEST(SessionBusApplication, ASecondLaunchActivatesTheFirst) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection firstConnection(QStringLiteral("activated-instance"));
    ExtraBusConnection secondConnection(QStringLiteral("activating-launch"));
    ApplicationBus first(firstConnection.bus());
    ASSERT_EQ(first.claim(), ApplicationBus::Claim::acquired);
    QSignalSpy activated(&first, &ApplicationBus::activationRequested);

    // The launch blocks in its call; this thread keeps answering meanwhile.
    auto answered = std::async(std::launch::async, [&secondConnection] {
        return ApplicationBus::activateRunning(secondConnection.bus(), std::chrono::milliseconds(5000));
    });
    ASSERT_TRUE(activated.wait(10000));
    EXPECT_TRUE(answered.get());
}

TEST(SessionBusApplication, ActivatingWithNobodyRunningFails) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection launch(QStringLiteral("lonely-launch"));
    EXPECT_FALSE(ApplicationBus::activateRunning(launch.bus(), std::chrono::milliseconds(2000)));
}

// ActivateAction("preferences") asks for the settings window; any other
// action shows the application as before.
TEST(SessionBusApplication, ThePreferencesActionAsksForTheSettingsWindow) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection appConnection(QStringLiteral("settings-instance"));
    ExtraBusConnection callerConnection(QStringLiteral("settings-caller"));
    ApplicationBus app(appConnection.bus());
    ASSERT_EQ(app.claim(), ApplicationBus::Claim::acquired);
    QSignalSpy settings(&app, &ApplicationBus::settingsRequested);
    QSignalSpy activated(&app, &ApplicationBus::activationRequested);

    struct Case {
        const char* action;
        int settings;
        int activated;
    };
    for (const Case& c : {Case{"preferences", 1, 0}, Case{"something-else", 1, 1}, Case{"Preferences", 1, 2}}) {
        QDBusMessage call = QDBusMessage::createMethodCall(ApplicationBus::serviceName, ApplicationBus::objectPath,
                                                           ApplicationBus::applicationInterface, "ActivateAction");
        call << QString::fromLatin1(c.action) << QVariantList() << QVariantMap();
        QDBusPendingCall reply = callerConnection.bus().asyncCall(call, 5000);
        QDeadlineTimer deadline(10000);
        while (!reply.isFinished() && !deadline.hasExpired()) QTest::qWait(20);
        ASSERT_TRUE(reply.isFinished()) << c.action;
        EXPECT_FALSE(reply.isError()) << c.action << ": " << reply.error().message().toStdString();
        EXPECT_EQ(settings.count(), c.settings) << c.action;
        EXPECT_EQ(activated.count(), c.activated) << c.action;
    }
}

// A call too large to be one of ours is answered with an error at once,
// unread, on a connection that stays and keeps the name; the next call is
// served as usual.
TEST(SessionBusApplication, ALargeCallIsRefusedAndTheNameStays) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection callerConnection(QStringLiteral("refused-caller"));
    QString why;
    const std::optional<QString> relay = BusRelay::serve(BusLimits::largestMessage, &why);
    ASSERT_TRUE(relay) << why.toStdString();
    // As the application's own connections are, behind the process's relay.
    const ApplicationBus::Connect relayed = [address = *relay] {
        static int made = 0;
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("relayed-%1").arg(++made));
        BusLimits::refuseLargeMessages(bus);
        return bus;
    };
    ApplicationBus app(relayed(), nullptr, relayed);
    ASSERT_EQ(app.claim(), ApplicationBus::Claim::acquired) << app.error().toStdString();
    const QString owner = app.connections().front().baseService();
    QSignalSpy activated(&app, &ApplicationBus::activationRequested);

    QDBusMessage large = QDBusMessage::createMethodCall(ApplicationBus::serviceName, ApplicationBus::objectPath,
                                                        ApplicationBus::applicationInterface, "Activate");
    large << QVariantMap{{QStringLiteral("padding"), QByteArray(1 << 20, 'x')}};
    QDBusPendingCall refused = callerConnection.bus().asyncCall(large, 20000);
    QDeadlineTimer deadline(30000);
    while (!refused.isFinished() && !deadline.hasExpired()) QTest::qWait(20);
    ASSERT_TRUE(refused.isFinished());
    EXPECT_EQ(refused.error().name(), QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"))
        << refused.error().message().toStdString();
    EXPECT_EQ(callerConnection.bus().interface()->serviceOwner(ApplicationBus::serviceName).value(), owner);
    EXPECT_EQ(app.connections().front().baseService(), owner);

    auto answered = std::async(std::launch::async, [&callerConnection] {
        return ApplicationBus::activateRunning(callerConnection.bus(), std::chrono::milliseconds(5000));
    });
    ASSERT_TRUE(activated.wait(10000));
    EXPECT_TRUE(answered.get());
    EXPECT_EQ(activated.count(), 1) << "the large call is never delivered";
}

// Where no relay can be set up, the application's connections read a large
// call whole, as any program's do, and keep the name: a program queued for
// it gains nothing by sending them. Before, a message over 64 KiB closed
// such a connection, and the second one handed the name to the program.
TEST(SessionBusApplication, WithoutARelayLargeCallsLeaveTheNameWithTheApplication) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection stranger(QStringLiteral("queued-stranger"));
    ASSERT_FALSE(BusRelay::routed()) << "this process's connections go to the bus itself";
    ApplicationBus app(ApplicationBus::connectOwn(), nullptr, ApplicationBus::connectOwn);
    ASSERT_EQ(app.claim(), ApplicationBus::Claim::acquired) << app.error().toStdString();
    const QString owner = app.connections().front().baseService();
    stranger.bus().interface()->registerService(ApplicationBus::serviceName, QDBusConnectionInterface::QueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);

    for (int time = 1; time <= 2; ++time) {
        QDBusMessage large = QDBusMessage::createMethodCall(owner, ApplicationBus::objectPath,
                                                            ApplicationBus::applicationInterface, "Activate");
        large << QVariantMap{{QStringLiteral("padding"), QByteArray(70'000, 'x')}};
        QDBusPendingCall answered = stranger.bus().asyncCall(large, 20000);
        QDeadlineTimer deadline(30000);
        while (!answered.isFinished() && !deadline.hasExpired()) QTest::qWait(20);
        ASSERT_TRUE(answered.isFinished()) << "time " << time;
        EXPECT_FALSE(answered.isError()) << "time " << time << ": " << answered.error().message().toStdString();
        EXPECT_EQ(stranger.bus().interface()->serviceOwner(ApplicationBus::serviceName).value().toStdString(),
                  owner.toStdString())
            << "time " << time;
    }
    EXPECT_EQ(app.connections().front().baseService().toStdString(), owner.toStdString());
}

// Where a connection closes (the only thing libdbus can do with a message
// too large, on a connection without a relay), the connection queued behind
// it owns the name at once, and another is queued in its place.
TEST(SessionBusApplication, AClosedConnectionHandsTheNameToTheNextConnection) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection callerConnection(QStringLiteral("large-caller"));
    const ApplicationBus::Connect closing = [] {
        static int made = 0;
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("closing-%1").arg(++made));
        BusLimits::refuseLargeMessages(bus);
        return bus;
    };
    ApplicationBus app(closing(), nullptr, closing);
    ASSERT_EQ(app.claim(), ApplicationBus::Claim::acquired) << app.error().toStdString();
    ASSERT_EQ(app.connections().size(), 2u);
    const QString firstOwner = app.connections().front().baseService();
    const QString standby = app.connections().back().baseService();
    QSignalSpy activated(&app, &ApplicationBus::activationRequested);

    QDBusMessage large = QDBusMessage::createMethodCall(ApplicationBus::serviceName, ApplicationBus::objectPath,
                                                        ApplicationBus::applicationInterface, "Activate");
    large << QVariantMap{{QStringLiteral("padding"), QByteArray(1 << 20, 'x')}};
    ASSERT_TRUE(callerConnection.bus().send(large));
    QDeadlineTimer deadline(20000);
    auto handedOn = [&] {
        auto now = app.connections();
        return now.size() == 2 && now.front().baseService() == standby && now.back().baseService() != firstOwner;
    };
    while (!handedOn() && !deadline.hasExpired()) QTest::qWait(20);
    ASSERT_TRUE(handedOn());
    QDBusReply<QString> owner = callerConnection.bus().interface()->serviceOwner(ApplicationBus::serviceName);
    EXPECT_EQ(owner.value(), standby);

    auto answered = std::async(std::launch::async, [&callerConnection] {
        return ApplicationBus::activateRunning(callerConnection.bus(), std::chrono::milliseconds(5000));
    });
    ASSERT_TRUE(activated.wait(10000));
    EXPECT_TRUE(answered.get());
    EXPECT_EQ(activated.count(), 1) << "the large call is never delivered";
}

// Once no connection can take the name's place (the bus can no longer be
// reached), the bus is gone for the application, which is told so once.
// Before, it ran on with no connection to the bus, its name free for any
// program to take.
TEST(SessionBusApplication, WhenNoConnectionCanTakeTheNameTheBusIsGone) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection callerConnection(QStringLiteral("closing-caller"));
    int made = 0;
    const ApplicationBus::Connect closingThenNone = [&made] {
        // The first two are real; every later one finds no bus.
        const QString name = QStringLiteral("closing-then-none-%1").arg(++made);
        const QString address = made <= 2 ? QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
                                          : QStringLiteral("unix:path=/nonexistent/bus");
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        BusLimits::refuseLargeMessages(bus);
        return bus;
    };
    ApplicationBus app(closingThenNone(), nullptr, closingThenNone);
    ASSERT_EQ(app.claim(), ApplicationBus::Claim::acquired) << app.error().toStdString();
    ASSERT_EQ(app.connections().size(), 2u);
    QSignalSpy gone(&app, &ApplicationBus::busGone);

    // A call too large for the connection that owns the name closes it, each time.
    auto closeOwner = [&] {
        const QString owner = app.connections().front().baseService();
        QDBusMessage large = QDBusMessage::createMethodCall(owner, ApplicationBus::objectPath,
                                                            ApplicationBus::applicationInterface, "Activate");
        large << QVariantMap{{QStringLiteral("padding"), QByteArray(1 << 20, 'x')}};
        ASSERT_TRUE(callerConnection.bus().send(large));
        QDeadlineTimer deadline(20000);
        while (!app.connections().empty() && app.connections().front().baseService() == owner &&
               !deadline.hasExpired()) {
            QTest::qWait(20);
        }
    };
    closeOwner();
    ASSERT_EQ(app.connections().size(), 1u) << "the standby owns the name, and no new one could be made";
    EXPECT_EQ(gone.count(), 0) << "one connection still holds the name";
    closeOwner();
    ASSERT_TRUE(gone.count() == 1 || gone.wait(10000));
    EXPECT_TRUE(app.connections().empty());
    EXPECT_TRUE(gone.first().first().toString().startsWith("no connection could take the name"))
        << gone.first().first().toString().toStdString();
}
