// The shortcuts' D-Bus interface in-process, over a service whose scan and
// Companion the test plays, on the private session bus of its ctest entry.
#include <QClipboard>
#include <QDBusConnectionInterface>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Bus/PrivateBus.h"
#include "BusCalls.h"
#include "Shortcuts/ShortcutsAdaptor.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using testing::callShortcut;

// Exports a real ShortcutsAdaptor on the session bus and plays everything behind it: the scan, the
// Companion, the browser and the clock. A call goes out over the bus, reaches the adaptor in this
// same process, and may need a scan on a pool thread, which counts itself, waits at the gate and
// then answers from the fixture's servers. The crowding tests shut the gate, send calls, wait
// until pendingCalls() shows they have arrived, open the gate, and then compare replies and the
// number of scans. The test thread must keep processing events while it waits, since the adaptor's
// side of the bus is served here too.
class SessionBusShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        LANTERNFIG_REQUIRE_PRIVATE_BUS();
        web.provider = testing::makeProvider("Vite");
        // The list copied web when the fixture was built, before the provider was set, so its
        // first entry has to be replaced for the answers to say "Vite".
        servers.front() = web;
        adaptor = new ShortcutsAdaptor(&owner, QDBusConnection::sessionBus(), [this](bool) {
            // The callbacks capture the fixture, not its values, so a test that changes servers or
            // failScan after SetUp changes what the next scan gives.
            ServerService made;
            made.scan = [this](std::optional<std::int64_t>) {
                // Counted before the wait, so a scan held at the gate already shows in the count.
                // occupyEveryThread relies on that.
                ++scans;
                std::unique_lock guard(gateLock);
                // Waiting releases the lock, so several scans can be held here at once. The
                // predicate lets a scan that arrives after the gate was opened pass without a
                // notification.
                gateChanged.wait(guard, [this] { return gateOpen; });
                if (failScan) throw std::runtime_error("netlink");
                return servers;
            };
            // Lets Stop on port 6379 get past the protection check and fail with CompanionMissing.
            made.companion = [](const std::string&, bool) -> CompanionKillAnswer {
                return CompanionFailure::notInstalled();
            };
            made.policy = ProtectionPolicy{1000, 99, ProtectionPolicy::defaultSystemPathPrefixes(), "/home/dev"};
            made.openURL = [](const Url&) { return BrowserOpener::Outcome{true, ""}; };
            return made;
        }, [this] { return std::chrono::steady_clock::now() + std::chrono::seconds(clockAhead.load()); });
        // As the application exports its object, with the adaptors on it.
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object goes up before the name, so a caller that sees the name also finds the object
        // behind it.
        ASSERT_TRUE(bus.registerObject(testing::busString(ShortcutsBus::objectPath), &owner,
                                       QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(bus.registerService(testing::busString(ShortcutsBus::serviceName)));
        // A failed ASSERT above returns from SetUp with this still false, and TearDown, which runs
        // all the same, then leaves the bus alone.
        published = true;
    }
    void TearDown() override {
        openGate();  // a failed test must not leave the pool waiting
        if (!published) return;
        QDBusConnection::sessionBus().unregisterService(testing::busString(ShortcutsBus::serviceName));
        QDBusConnection::sessionBus().unregisterObject(testing::busString(ShortcutsBus::objectPath));
    }

    Server web = testing::makeServer(5173, 300, "node", Scheme::http);
    Server plain = testing::makeServer(6379, 301, "redis-server", Scheme::tcp);
    // One web server, one plain TCP listener and one owned by pid 1. List counts just the first,
    // hence "1 server", while 6379 gives NotWebServer and 22 gives Protected.
    std::vector<Server> servers{web, plain, testing::makeServer(22, 1, "systemd", Scheme::tcp)};
    bool failScan = false;
    QObject owner;
    // D-Bus finds it as a child of owner, which also deletes it, so the fixture must not.
    ShortcutsAdaptor* adaptor = nullptr;
    bool published = false;

    // Scans wait while the gate is shut, so calls pile up behind them.
    std::atomic<int> scans = 0;
    std::mutex gateLock;
    std::condition_variable gateChanged;
    // Read and written under gateLock. It starts open, so tests that don't shut it get their scans
    // at once.
    bool gateOpen = true;
    // Added at each reading of the steady clock, so raising it ages the calls already waiting
    // without any sleep.
    std::atomic<int> clockAhead = 0;  // seconds the adaptor's clock is ahead

    void shutGate() {
        std::lock_guard guard(gateLock);
        gateOpen = false;
    }
    void openGate() {
        {
            std::lock_guard guard(gateLock);
            gateOpen = true;
        }
        gateChanged.notify_all();
    }
    // Every pool thread busy in a scan that waits at the gate.
    std::vector<QDBusPendingCall> occupyEveryThread(QDBusConnection caller) {
        // Before the first send, or a scan could slip through and leave its thread free.
        shutGate();
        // Counted from here because a test may have scanned already, as the last one has when it
        // calls this a second time.
        const int before = scans;
        std::vector<QDBusPendingCall> blockers;
        // Open and not List, because waiting Lists share one scan and would occupy a single
        // thread, while each Open takes a scan of its own.
        for (int i = 0; i < ShortcutsAdaptor::threadCount; ++i) blockers.push_back(send(caller, "Open", {5173}));
        // EXPECT, since ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(testing::processEventsUntil([&] { return scans == before + ShortcutsAdaptor::threadCount; }));
        return blockers;
    }
    static QDBusPendingCall send(QDBusConnection caller, const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(testing::busString(ShortcutsBus::serviceName),
                                                           testing::busString(ShortcutsBus::objectPath),
                                                           testing::busString(ShortcutsBus::interfaceName), method);
        call.setArguments(arguments);
        // Asynchronous, so one thread can have many calls waiting and still serve the adaptor. The
        // 60 seconds keep calls held at the gate from timing out on the caller's side.
        return caller.asyncCall(call, 60000);
    }
    static void waitForAll(std::vector<QDBusPendingCall>& calls) {
        EXPECT_TRUE(testing::processEventsUntil([&] {
            // An error reply counts as finished too, so callers still have to check the type of
            // each reply.
            return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall& call) { return call.isFinished(); });
        }, 60));
    }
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
        // List takes no argument, so the port in its row is just a filler.
        if (c.method != "List") arguments << c.port;
        QDBusMessage reply = callShortcut(c.method, arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.method.toStdString() << " " << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.arguments(), c.expected)
            << c.method.toStdString() << ": " << QVariant(reply.arguments()).toStringList().join("|").toStdString();
    }
    // The adaptor runs inside this application, so what CopyAddress copied is on the test's own
    // clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "localhost:6379");
}

TEST_F(SessionBusShortcuts, FailuresAreNamedErrorsWithTheSentence) {
    // A second program on 5173, beside pid 300, makes Open ambiguous: "2 programs".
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
        // Rows without a sentence are checked by their error name alone.
        if (!c.sentence.isEmpty()) {
            EXPECT_EQ(reply.errorMessage(), c.sentence) << c.method.toStdString();
        }
    }
    // Set after the loop, because the rows above need scans that succeed. The exception's own
    // text, "netlink", must not reach the caller, who gets a fixed sentence.
    failScan = true;
    QDBusMessage reply = callShortcut("List");
    EXPECT_EQ(reply.errorName(), "dev.lanternfig.Lanternfig.Error.ScanFailed");
    EXPECT_EQ(reply.errorMessage(), "Lanternfig couldn't read the list of listening ports.");
}

TEST_F(SessionBusShortcuts, IdenticalQuestionsWaitingTogetherShareOneScan) {
    QDBusConnection caller = testing::callerConnection();
    auto calls = occupyEveryThread(caller);
    const std::size_t blockers = calls.size();
    // From two other programs, so that no one's share is reached.
    QDBusConnection first = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "lanternfig-test-first");
    QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "lanternfig-test-second");
    for (int i = 0; i < 5; ++i) calls.push_back(send(first, "List"));
    for (int i = 0; i < 2; ++i) calls.push_back(send(second, "IsPortInUse", {6379}));
    calls.push_back(send(second, "IsPortInUse", {6380}));
    // All of them must be waiting before the gate opens. Otherwise an early List could be scanned
    // and answered before its twins arrive, and the count below would vary.
    ASSERT_TRUE(testing::processEventsUntil([&] { return adaptor->pendingCalls() == static_cast<int>(calls.size()); }));
    openGate();
    waitForAll(calls);

    // Before, each call scanned on its own: 8 scans behind the blockers.
    EXPECT_EQ(scans, ShortcutsAdaptor::threadCount + 3) << "one List, one per port asked about";
    for (std::size_t i = blockers; i < calls.size(); ++i) {
        QDBusMessage reply = calls[i].reply();
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << i << " " << reply.errorMessage().toStdString();
        // Replies are matched by the order of sending: after the blockers, offsets 0 to 4 are the
        // Lists, 5 and 6 ask about port 6379, and 7 asks about 6380.
        QVariantList expected = i < blockers + 5 ? QVariantList{"1 server: 5173 Vite"}
                                : i < blockers + 7 ? QVariantList{true, "Yes, something is listening on port 6379."}
                                                   : QVariantList{false, "No, port 6380 is free."};
        EXPECT_EQ(reply.arguments(), expected) << i;
    }
    EXPECT_TRUE(testing::processEventsUntil([&] { return adaptor->pendingCalls() == 0; }));
    QDBusConnection::disconnectFromBus("lanternfig-test-first");
    QDBusConnection::disconnectFromBus("lanternfig-test-second");
}

TEST_F(SessionBusShortcuts, WhatCallersCanMakeItHoldIsBounded) {
    QDBusConnection caller = testing::callerConnection();
    auto calls = occupyEveryThread(caller);
    // Questions nobody waits for cost nothing: before, each was scanned.
    for (int i = 0; i < 50; ++i) {
        QDBusMessage question = QDBusMessage::createMethodCall(
            testing::busString(ShortcutsBus::serviceName), testing::busString(ShortcutsBus::objectPath),
            testing::busString(ShortcutsBus::interfaceName), "IsPortInUse");
        // Ports 1 to 50, all different, so sharing can't hide a scan: each question that was
        // scanned would raise the count by one.
        question << i + 1;
        ASSERT_TRUE(caller.send(question));  // no reply expected
    }
    // One connection holds at most its share; beyond it, it is told at once.
    std::vector<QDBusPendingCall> opens;
    // The blockers come from the same connection and already use up threadCount of its allowance.
    const int share = ShortcutsAdaptor::maxPendingPerSender - ShortcutsAdaptor::threadCount;
    for (int i = 0; i < share + 3; ++i) opens.push_back(send(caller, "Open", {5173}));
    ASSERT_TRUE(testing::processEventsUntil([&] {
        // With the gate shut no accepted Open can finish, so exactly the three refused ones do.
        // Calls from one connection arrive in order, so those are the last three.
        return std::count_if(opens.begin(), opens.end(), [](const QDBusPendingCall& call) { return call.isFinished(); }) == 3;
    }));
    for (int i = share; i < share + 3; ++i) {
        EXPECT_EQ(opens[i].reply().errorName(), "dev.lanternfig.Lanternfig.Error.Busy");
        EXPECT_EQ(opens[i].reply().errorMessage(), "Lanternfig is busy with other requests. Try again in a moment.");
    }
    // Another connection is not held up by the first one's share.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "lanternfig-test-other");
    QDBusPendingCall list = send(other, "List");
    // A caller that waited past D-Bus's own time-out, or left, is not answered.
    QString leaver;
    {
        // The connection closes once nothing refers to it any more.
        QDBusConnection leaving = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "lanternfig-test-leaving");
        leaver = leaving.baseService();
        std::vector<QDBusPendingCall> left;
        for (int i = 0; i < 3; ++i) left.push_back(send(leaving, "StopPrompt", {5173}));
        // The first caller's full share, the other connection's List and the three StopPrompts.
        // The 50 questions without a reply don't count as pending.
        const int expected = ShortcutsAdaptor::maxPendingPerSender + 1 + 3;
        ASSERT_TRUE(testing::processEventsUntil([&] { return adaptor->pendingCalls() == expected; }))
            << adaptor->pendingCalls();
    }
    // The block has let go of the connection and its calls; this drops the reference kept under
    // its name, and the connection closes.
    QDBusConnection::disconnectFromBus("lanternfig-test-leaving");
    // The bus must have dropped the leaver before the gate opens, or its StopPrompts could still
    // be scanned.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !other.interface()->isServiceRegistered(leaver).value(); }));

    openGate();
    // Leaves out the three refused calls, whose replies are errors and would fail the check below.
    calls.insert(calls.end(), opens.begin(), opens.begin() + share);
    calls.push_back(list);
    waitForAll(calls);
    for (auto& call : calls) EXPECT_EQ(call.reply().type(), QDBusMessage::ReplyMessage) << call.reply().errorMessage().toStdString();
    EXPECT_EQ(list.reply().arguments(), QVariantList{"1 server: 5173 Vite"});
    EXPECT_TRUE(testing::processEventsUntil([&] { return adaptor->pendingCalls() == 0; }));
    // One scan for each Open of the full share, blockers included, and one for the List.
    EXPECT_EQ(scans, ShortcutsAdaptor::maxPendingPerSender + 1) << "neither the unwanted questions nor the gone caller's";

    // The clock says the caller has waited past its time-out.
    calls = occupyEveryThread(caller);
    QDBusPendingCall late = send(other, "List");
    // The List must have arrived before the clock jumps; arriving afterwards, it would not be
    // late.
    ASSERT_TRUE(testing::processEventsUntil([&] { return adaptor->pendingCalls() == ShortcutsAdaptor::threadCount + 1; }));
    clockAhead = static_cast<int>(ShortcutsAdaptor::callerPatience.count()) + 1;
    // Already includes the blockers' scans, which were counted before they waited, so one more
    // would have to be the List's.
    const int scansBefore = scans;
    openGate();
    waitForAll(calls);
    EXPECT_TRUE(testing::processEventsUntil([&] { return adaptor->pendingCalls() == 0; }));
    EXPECT_EQ(scans, scansBefore) << "the late List was dropped unscanned";
    // No reply at all, not even an error, reaches the caller.
    EXPECT_FALSE(late.isFinished());
    QDBusConnection::disconnectFromBus("lanternfig-test-other");
}

}  // namespace
}  // namespace lanternfig
