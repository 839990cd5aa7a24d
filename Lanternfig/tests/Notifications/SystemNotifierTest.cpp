/*
 * Runs the notifier against a session bus of the test's own, once with a fake notification service
 * on it and once with none. A request goes in through `post`, reaches the fake as a recorded call,
 * and its outcome comes back in `postFinished`, whose first argument is the id given, or 0 when
 * nobody took it. Answers arrive through the event loop, so each test has to wait before it
 * checks.
 */
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Bus/PrivateBus.h"
#include "Notifications/FakeNotificationService.h"
#include "Notifications/SystemNotifier.h"

using namespace lanternfig;
using namespace lanternfig::testing;

namespace {

NotificationRequest notifierTestRequest(std::string body) {
    return {NotificationRequest::Kind::disappeared, "lanternfig.disappeared", "Vite <dev> stopped", std::move(body),
            5173};
}

// Turns the asynchronous answer into a return value by running the event loop for up to 5 seconds.
// A missing answer gives `notDetermined`, which neither test expects, so silence fails the check.
NotificationAuthorization askAuthorization(SystemNotifier& notifier) {
    std::optional<NotificationAuthorization> answer;
    QObject receiver;
    notifier.authorizationStatus(&receiver, [&answer](NotificationAuthorization status) { answer = status; });
    QTest::qWaitFor([&answer] { return answer.has_value(); }, 5000);
    return answer.value_or(NotificationAuthorization::notDetermined);
}

}  // namespace

TEST(SessionBusNotifier, PostsThroughTheNotificationService) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection connection(QStringLiteral("fake-notifications"));
    FakeNotificationService service;
    // The object is exported before the name is claimed, so whoever sees the name owned finds the
    // object already there.
    ASSERT_TRUE(connection.bus().registerObject(SystemNotifier::path, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.bus().registerService(SystemNotifier::service));

    SystemNotifier notifier;
    EXPECT_EQ(askAuthorization(notifier), NotificationAuthorization::authorized);
    // The spy has to exist before the posts, as it records only signals emitted after it is made.
    QSignalSpy finished(&notifier, &SystemNotifier::postFinished);
    notifier.post(notifierTestRequest("<b>5173</b> & \"node\""));
    notifier.post(notifierTestRequest("<b>5173</b> & \"node\""));
    while (finished.count() < 2) ASSERT_TRUE(finished.wait(5000));

    ASSERT_EQ(service.calls.size(), 2u);
    const auto& call = service.calls[0];
    EXPECT_EQ(call.appName, "Lanternfig");
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.appIcon, "dev.lanternfig.Lanternfig");
    EXPECT_EQ(call.summary, "Vite <dev> stopped");
    // The body may carry markup, so its special characters must arrive escaped; the summary is
    // plain text and keeps its angle brackets.
    EXPECT_EQ(call.body, "&lt;b&gt;5173&lt;/b&gt; &amp; &quot;node&quot;");
    EXPECT_TRUE(call.actions.isEmpty());
    EXPECT_EQ(call.hints.value("x-lanternfig-thread").toString(), "lanternfig.disappeared");
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "dev.lanternfig.Lanternfig");
    EXPECT_EQ(call.timeout, -1);
    // Equal requests are two notifications, never one replacing the other.
    EXPECT_EQ(service.calls[1].replacesId, 0u);
    // With the fake's numbering the two posts get 101 and 102.
    EXPECT_NE(finished.at(0).at(0).toUInt(), finished.at(1).at(0).toUInt());
    EXPECT_NE(finished.at(0).at(0).toUInt(), 0u);
}

TEST(SessionBusNotifier, WithoutAServiceAPostIsDroppedQuietly) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    // With a service on this bus the rest would exercise the wrong path, so the test ends here if
    // one is registered.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(SystemNotifier::service));
    SystemNotifier notifier;
    EXPECT_EQ(askAuthorization(notifier), NotificationAuthorization::denied);
    QSignalSpy finished(&notifier, &SystemNotifier::postFinished);
    notifier.post(notifierTestRequest("gone"));
    ASSERT_TRUE(finished.wait(5000)) << "a post without a service hangs";
    EXPECT_EQ(finished.at(0).at(0).toUInt(), 0u);
}
