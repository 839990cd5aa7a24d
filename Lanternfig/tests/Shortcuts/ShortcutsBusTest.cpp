// The shortcuts' D-Bus interface in-process, over a service whose scan and
// Companion the test plays, on the private session bus of its ctest entry.
#include <QClipboard>
#include <QDBusConnectionInterface>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "Bus/PrivateBus.h"
#include "BusCalls.h"
#include "Shortcuts/ShortcutsAdaptor.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using testing::callShortcut;

class SessionBusShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        LANTERNFIG_REQUIRE_PRIVATE_BUS();
        web.provider = testing::makeProvider("Vite");
        servers.front() = web;
        new ShortcutsAdaptor(&owner, QDBusConnection::sessionBus(), [this](bool) {
            ServerService made;
            made.scan = [this](std::optional<std::int64_t>) {
                if (failScan) throw std::runtime_error("netlink");
                return servers;
            };
            made.companion = [](const std::string&, bool) -> CompanionKillAnswer {
                return CompanionFailure::notInstalled();
            };
            made.policy = ProtectionPolicy{1000, 99, ProtectionPolicy::defaultSystemPathPrefixes(), "/home/dev"};
            made.openURL = [](const Url&) { return true; };
            return made;
        });
        // As the application exports its object, with the adaptors on it.
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.registerObject(testing::busString(ShortcutsBus::objectPath), &owner,
                                       QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(bus.registerService(testing::busString(ShortcutsBus::serviceName)));
        published = true;
    }
    void TearDown() override {
        if (!published) return;
        QDBusConnection::sessionBus().unregisterService(testing::busString(ShortcutsBus::serviceName));
        QDBusConnection::sessionBus().unregisterObject(testing::busString(ShortcutsBus::objectPath));
    }

    Server web = testing::makeServer(5173, 300, "node", Scheme::http);
    Server plain = testing::makeServer(6379, 301, "redis-server", Scheme::tcp);
    std::vector<Server> servers{web, plain, testing::makeServer(22, 1, "systemd", Scheme::tcp)};
    bool failScan = false;
    QObject owner;
    bool published = false;
};

TEST_F(SessionBusShortcuts, EveryMethodAnswersWithItsSentence) {
    struct Case {
        QString method;
        int port;
        QVariantList expected;
    } cases[] = {
        {"List", 0, {"1 server: 5173 Vite"}},
        {"IsPortInUse", 6379, {true, "Yes, something is listening on port 6379."}},
        {"IsPortInUse", 6380, {false, "No, port 6380 is free."}},
        {"Open", 5173, {"Opened http://localhost:5173."}},
        {"CopyAddress", 6379, {"localhost:6379", "Copied localhost:6379"}},
        {"StopPrompt", 5173, {"Stop Vite on port 5173?"}},
    };
    for (const auto& c : cases) {
        QVariantList arguments;
        if (c.method != "List") arguments << c.port;
        QDBusMessage reply = callShortcut(c.method, arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.method.toStdString() << " " << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.arguments(), c.expected)
            << c.method.toStdString() << ": " << QVariant(reply.arguments()).toStringList().join("|").toStdString();
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "localhost:6379");
}

TEST_F(SessionBusShortcuts, FailuresAreNamedErrorsWithTheSentence) {
    servers.push_back(testing::makeServer(5173, 302, "bun", Scheme::http));
    struct Case {
        QString method;
        int port;
        QString error;
        QString sentence;
    } cases[] = {
        {"Open", 4000, "NotRunning", "Nothing is listening on port 4000."},
        {"Open", 5173, "Ambiguous", "2 programs are listening on port 5173. Open Lanternfig to choose."},
        {"Open", 6379, "NotWebServer", "Port 6379 isn't a web server, so there's nothing to open."},
        {"CopyAddress", 70000, "InvalidPort", "70000 isn't a valid port number."},
        {"IsPortInUse", 0, "InvalidPort", "0 isn't a valid port number."},
        {"StopPrompt", 22, "Protected",
         "Lanternfig won't stop that: This is init (pid 1), the first process of the system. It holds sockets for "
         "services like SSH and file sharing."},
        {"Stop", 22, "Protected", ""},
        {"Stop", 6379, "CompanionMissing", ServerService::noCompanionText},
    };
    for (const auto& c : cases) {
        QDBusMessage reply = callShortcut(c.method, {c.port});
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.method.toStdString();
        EXPECT_EQ(reply.errorName(), "dev.lanternfig.Lanternfig.Error." + c.error) << c.method.toStdString();
        if (!c.sentence.isEmpty()) {
            EXPECT_EQ(reply.errorMessage(), c.sentence) << c.method.toStdString();
        }
    }
    failScan = true;
    QDBusMessage reply = callShortcut("List");
    EXPECT_EQ(reply.errorName(), "dev.lanternfig.Lanternfig.Error.ScanFailed");
    EXPECT_EQ(reply.errorMessage(), "Lanternfig couldn't read the list of listening ports.");
}

}  // namespace
}  // namespace lanternfig
