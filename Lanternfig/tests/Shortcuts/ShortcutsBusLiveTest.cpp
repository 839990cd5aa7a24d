// The running lanternfig-app on the private session bus of its ctest entry, with a real Companion, a stand-in browser, and servers
// this test started. Root's processes are protected, so as root the stop is
// refused; scripts/test-unprivileged.sh runs this again as an unprivileged
// user, where it goes through.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "Bus/PrivateBus.h"
#include "BusCalls.h"
#include "testing/ChildProcess.h"
#include "testing/FakeOpener.h"
#include "testing/PythonHttpServer.h"
#include "testing/RealCompanion.h"

namespace lanternfig {
namespace {

using testing::callShortcut;

class SessionBusShortcutsLive : public ::testing::Test {
protected:
    void SetUp() override {
        LANTERNFIG_REQUIRE_PRIVATE_BUS();
        companion.start();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& entry : companion.environment()) {
            auto equals = entry.find('=');
            environment.insert(QString::fromStdString(entry.substr(0, equals)),
                               QString::fromStdString(entry.substr(equals + 1)));
        }
        environment.insert("PATH", QString::fromStdString(opener.path()) + ":/usr/bin:/bin");
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(LANTERNFIG_BIN_DIR "/lanternfig-app"), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(testing::shortcutsOnBus(20)) << "lanternfig-app did not take its bus name";
    }
    void TearDown() override {
        if (app.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);  // our own child
        EXPECT_TRUE(app.waitForFinished(10000));
    }

    testing::RealCompanion companion;
    testing::FakeOpener opener;
    QProcess app;
};

TEST_F(SessionBusShortcutsLive, TheRunningApplicationAnswersAboutRealServers) {
    testing::PythonHttpServer web;
    ASSERT_NE(web.port, 0);
    const QString address = QStringLiteral("http://localhost:%1").arg(web.port);

    QDBusMessage inUse = callShortcut("IsPortInUse", {int(web.port)});
    EXPECT_EQ(inUse.arguments(),
              (QVariantList{true, QStringLiteral("Yes, something is listening on port %1.").arg(web.port)}))
        << inUse.errorMessage().toStdString();

    QDBusMessage opened = callShortcut("Open", {int(web.port)});
    EXPECT_EQ(opened.arguments(), QVariantList{"Opened " + address + "."}) << opened.errorMessage().toStdString();
    EXPECT_EQ(opener.opened(), address.toStdString() + "\n");

    QDBusMessage copied = callShortcut("CopyAddress", {int(web.port)});
    EXPECT_EQ(copied.arguments(), (QVariantList{address, "Copied " + address})) << copied.errorMessage().toStdString();

    // The command-line tool copies through the application.
    auto tool = testing::ChildProcess::start({testing::binDir() + "/lanternfig", "copy", std::to_string(web.port)},
                                             {.captureStderr = true});
    EXPECT_EQ(tool.readAll(), "Copied " + address.toStdString() + "\n");
    EXPECT_EQ(tool.wait(), 0);
}

TEST_F(SessionBusShortcutsLive, StopGoesThroughTheCompanion) {
    auto listener = testing::ListenerProcess::start({});
    QDBusMessage stopped = callShortcut("Stop", {int(listener.port())});
    if (::geteuid() == 0) {
        EXPECT_EQ(stopped.errorName(), "dev.lanternfig.Lanternfig.Error.Protected");
        EXPECT_EQ(stopped.errorMessage(), "Lanternfig won't stop that: This process is owned by root.");
        return;
    }
    ASSERT_EQ(stopped.type(), QDBusMessage::ReplyMessage) << stopped.errorMessage().toStdString();
    EXPECT_TRUE(stopped.arguments().value(0).toString().endsWith(
        QStringLiteral("Port %1 is free.").arg(listener.port())))
        << stopped.arguments().value(0).toString().toStdString();
    EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);
}

TEST_F(SessionBusShortcutsLive, AFloodOfCallsHoldsUpNobody) {
    // It accepts no connection, so every probe of it waits its whole time-out.
    auto silent = testing::ListenerProcess::start({});
    const QString flooder = QStringLiteral("lanternfig-test-flood");
    {
        QDBusConnection flood = QDBusConnection::connectToBus(QDBusConnection::SessionBus, flooder);
        QDBusMessage list = QDBusMessage::createMethodCall(
            testing::busString(ShortcutsBus::serviceName), testing::busString(ShortcutsBus::objectPath),
            testing::busString(ShortcutsBus::interfaceName), QStringLiteral("List"));
        // Sent and forgotten: no answer is expected.
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(flood.send(list));
        // And callers that ask, then give up and leave.
        std::vector<QDBusPendingCall> abandoned;
        for (int i = 0; i < 200; ++i) abandoned.push_back(flood.asyncCall(list, 60000));
    }
    QDBusConnection::disconnectFromBus(flooder);

    // Before, these waited behind every call above, each probing the silent
    // listener: minutes for the first thousand alone. The limit of each call
    // (60 s) only catches that.
    QDBusMessage inUse = callShortcut("IsPortInUse", {int(silent.port())});
    EXPECT_EQ(inUse.arguments(),
              (QVariantList{true, QStringLiteral("Yes, something is listening on port %1.").arg(silent.port())}))
        << inUse.errorName().toStdString() << " " << inUse.errorMessage().toStdString();
    QDBusMessage list = callShortcut("List");
    EXPECT_EQ(list.type(), QDBusMessage::ReplyMessage) << list.errorMessage().toStdString();
}

}  // namespace
}  // namespace lanternfig
