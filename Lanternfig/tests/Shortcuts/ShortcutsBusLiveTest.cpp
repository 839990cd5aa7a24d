// The running lanternfig-app on the private session bus of its ctest entry, with a real Companion, a stand-in browser, and servers
// this test started. Root's processes are protected, so as root the stop is
// refused; scripts/test-unprivileged.sh runs this again as an unprivileged
// user, where it goes through.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Bus/PrivateBus.h"
#include "Processes/RunningProgram.h"
#include "BusCalls.h"
#include "testing/ChildProcess.h"
#include "testing/FakeOpener.h"
#include "testing/PythonHttpServer.h"
#include "testing/RealCompanion.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::callShortcut;
using testing::ChildProcess;

// The application's process environment: this one's, with `extra` NAME=VALUE entries over it.
QProcessEnvironment environmentWith(const std::vector<std::string>& extra) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& entry : extra) {
        auto equals = entry.find('=');
        environment.insert(QString::fromStdString(entry.substr(0, equals)),
                           QString::fromStdString(entry.substr(equals + 1)));
    }
    return environment;
}

std::string gdbusMethod(const char* method) {
    return testing::busString(ShortcutsBus::interfaceName).toStdString() + "." + method;
}

// `gdbus call` of a shortcut with one port, run through `wrapper` (a
// command that runs the rest of its arguments); its output and status.
std::pair<std::string, int> gdbusCall(std::vector<std::string> wrapper, const char* method, std::uint16_t port) {
    std::vector<std::string> argv = std::move(wrapper);
    for (std::string argument :
         {std::string("/usr/bin/gdbus"), std::string("call"), std::string("--session"), std::string("--dest"),
          testing::busString(ShortcutsBus::serviceName).toStdString(), std::string("--object-path"),
          testing::busString(ShortcutsBus::objectPath).toStdString(), std::string("--method"), gdbusMethod(method),
          std::to_string(port)}) {
        argv.push_back(std::move(argument));
    }
    auto caller = ChildProcess::start(argv, {.captureStderr = true});
    std::string output = caller.readAll();
    return {output, caller.wait()};
}

// Sends `count` calls of `method` to the application, each carrying
// `megabytes` MiB of bytes and wanting no answer, from a connection of
// libdbus's own (QtDBus would copy them once more). Returns once the bus
// daemon has taken them all.
bool sendHugeCalls(const char* method, int megabytes, int count) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        dbus_error_free(&error);
        return false;
    }
    // An array holds at most 64 MiB: the bytes travel in parts.
    constexpr std::size_t part = std::size_t{32} << 20;
    const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
    std::vector<unsigned char> bytes(std::min(size, part), 'x');
    bool sent = true;
    for (int i = 0; i < count && sent; ++i) {
        DBusMessage* message =
            dbus_message_new_method_call(ShortcutsBus::serviceName.data(), ShortcutsBus::objectPath.data(),
                                         ShortcutsBus::interfaceName.data(), method);
        DBusMessageIter arguments;
        dbus_message_iter_init_append(message, &arguments);
        for (std::size_t done = 0; done < size; done += part) {
            DBusMessageIter array;
            const unsigned char* data = bytes.data();
            dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "y", &array);
            dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data,
                                                 static_cast<int>(std::min(part, size - done)));
            dbus_message_iter_close_container(&arguments, &array);
        }
        dbus_message_set_no_reply(message, TRUE);
        sent = dbus_connection_send(connection, message, nullptr);
        dbus_message_unref(message);
    }
    dbus_connection_flush(connection);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return sent;
}

// The bus daemon answers again: it is done passing on what it was sent.
bool busDaemonAnswers() {
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    QDBusPendingCall pending = testing::callerConnection().asyncCall(ping, 120000);
    testing::processEventsUntil([&] { return pending.isFinished(); }, 120);
    return pending.isFinished() && pending.reply().type() == QDBusMessage::ReplyMessage;
}

// The "VmRSS" line of /proc/PID/status, in KiB.
long residentKiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

class SessionBusShortcutsLive : public ::testing::Test {
protected:
    void SetUp() override {
        LANTERNFIG_REQUIRE_PRIVATE_BUS();
        companion.start();
        QProcessEnvironment environment = environmentWith(companion.environment());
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

// A program in a sandbox (user, mount and network namespaces of its own, as
// the same user) may ask, but nothing is done for it that it could not do
// itself: it is not the user's program outside a sandbox.
TEST_F(SessionBusShortcutsLive, ASandboxedCallerIsRefusedWhatActs) {
    auto listener = testing::ListenerProcess::start({});
    testing::PythonHttpServer web;
    ASSERT_NE(web.port, 0);
    const std::vector<std::string> sandbox{"/usr/bin/unshare", "--user", "--map-current-user", "--mount", "--net"};
    const std::pair<const char*, std::uint16_t> actions[] = {
        {"Stop", listener.port()}, {"Open", web.port}, {"CopyAddress", web.port}};
    for (const auto& [method, port] : actions) {
        auto [output, status] = gdbusCall(sandbox, method, port);
        if (output.starts_with("unshare:")) {
            std::printf("note: not run: this machine does not let the test make the namespaces: %s", output.c_str());
            return;
        }
        EXPECT_NE(status, 0) << method;
        EXPECT_NE(output.find("Error.NotAllowed: Not allowed: the calling process runs in another user namespace"),
                  std::string::npos)
            << method << ": " << output;
    }
    EXPECT_EQ(::kill(listener.pid(), 0), 0) << "the listener must still run";
    EXPECT_EQ(opener.opened(), "");

    // Outside the sandbox the same program is served; questions are for anyone.
    auto [opened, status] = gdbusCall({}, "Open", web.port);
    EXPECT_EQ(status, 0) << opened;
    EXPECT_EQ(opener.opened(), "http://localhost:" + std::to_string(web.port) + "\n");
    auto [asked, askedStatus] = gdbusCall(sandbox, "IsPortInUse", web.port);
    EXPECT_EQ(askedStatus, 0) << asked;
}

// Calls over the application's limit are passed over unread, on the
// connection they came on, which goes on answering. Before, one call of
// 64 MiB (any method) or a few large ones together left the application
// unread for good.
TEST_F(SessionBusShortcutsLive, AHugeCallLeavesTheApplicationAnswering) {
    testing::PythonHttpServer web;
    ASSERT_NE(web.port, 0);
    const std::string copied = "Copied http://localhost:" + std::to_string(web.port) + "\n";
    struct Case {
        const char* method;
        int megabytes;
        int count;
    } cases[] = {{"NoSuchMethod", 100, 1}, {"CopyAddress", 30, 3}};
    for (const auto& c : cases) {
        ASSERT_TRUE(sendHugeCalls(c.method, c.megabytes, c.count));
        // What the bus daemon itself takes to pass them on is not the application's.
        ASSERT_TRUE(busDaemonAnswers());
        QElapsedTimer answered;
        answered.start();
        auto tool = ChildProcess::start({testing::binDir() + "/lanternfig", "copy", std::to_string(web.port)},
                                        {.captureStderr = true});
        EXPECT_EQ(tool.readAll(), copied) << c.count << " x " << c.megabytes << " MiB " << c.method;
        EXPECT_EQ(tool.wait(), 0);
        std::printf("after %d x %d MiB %s: `lanternfig copy` answered in %.3f s; the application holds %ld KiB\n",
                    c.count, c.megabytes, c.method, answered.elapsed() / 1000.0, residentKiB(app.processId()));
    }
}

// The unique name that owns the application's name now, as `connection` sees it.
std::string nameOwner(DBusConnection* connection) {
    DBusMessage* ask = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetNameOwner");
    const char* name = ShortcutsBus::serviceName.data();
    dbus_message_append_args(ask, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, ask, 10000, &error);
    dbus_message_unref(ask);
    std::string owner;
    const char* text = nullptr;
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) owner = text;
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    return owner;
}

// Another program of the user's queues for the application's name, then
// sends whoever owns it calls too large to be the application's. Each is
// refused with an error on a connection that stays, so the name never passes
// to the program. Before, each such call closed the owner's connection, the
// name passed to the next in the queue, and the program owned it by the
// second round: shortcuts and `lanternfig copy` then talked to it.
TEST_F(SessionBusShortcutsLive, AProgramQueuedForTheNameNeverTakesItWithLargeCalls) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* stranger = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    ASSERT_NE(stranger, nullptr) << error.message;
    dbus_connection_set_exit_on_disconnect(stranger, FALSE);
    const std::string strangerName = dbus_bus_get_unique_name(stranger);
    EXPECT_EQ(dbus_bus_request_name(stranger, ShortcutsBus::serviceName.data(), 0, &error),
              DBUS_REQUEST_NAME_REPLY_IN_QUEUE);

    const std::vector<unsigned char> padding(70'000, 'x');
    for (int round = 1; round <= 6; ++round) {
        const std::string owner = nameOwner(stranger);
        ASSERT_FALSE(owner.empty()) << "round " << round;
        ASSERT_NE(owner, strangerName) << "the program took the name in round " << round;
        DBusMessage* call = dbus_message_new_method_call(owner.c_str(), ShortcutsBus::objectPath.data(),
                                                         ShortcutsBus::interfaceName.data(), "IsPortInUse");
        const unsigned char* bytes = padding.data();
        dbus_message_append_args(call, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE, &bytes, static_cast<int>(padding.size()),
                                 DBUS_TYPE_INVALID);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(stranger, call, 30000, &error);
        dbus_message_unref(call);
        ASSERT_EQ(reply, nullptr) << "round " << round;
        EXPECT_STREQ(error.name, DBUS_ERROR_LIMITS_EXCEEDED) << "round " << round << ": " << error.message;
        dbus_error_free(&error);
    }
    EXPECT_NE(nameOwner(stranger), strangerName);

    testing::PythonHttpServer web;
    ASSERT_NE(web.port, 0);
    QDBusMessage inUse = callShortcut("IsPortInUse", {int(web.port)});
    EXPECT_EQ(inUse.arguments(),
              (QVariantList{true, QStringLiteral("Yes, something is listening on port %1.").arg(web.port)}))
        << inUse.errorName().toStdString() << " " << inUse.errorMessage().toStdString();
    dbus_connection_close(stranger);
    dbus_connection_unref(stranger);
}

// The application's file replaced while it runs (an upgrade): the Companion
// refuses the old program, and the user is told to restart the application.
// A copy the Companion never admits is told the Companion's reason, updated
// or not: restarting it would not help (before, it was told to restart too).
TEST(SessionBusUpdatedApplicationLive, AStopSaysToQuitAndReopenOnlyWhenThatHelps) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    struct Case {
        const char* what;
        bool admitted;
    } cases[] = {{"an admitted program, updated", true}, {"a copy the Companion does not admit, updated", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TemporaryFolder root;
        const std::filesystem::path runtime = root.path() / "run", program = root.path() / "lanternfig-app";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        std::filesystem::copy_file(testing::binDir() + "/lanternfig-app", program);
        // A Companion that admits the copy, as the real one admits the
        // installed program; or one that admits another path only.
        const std::string allowed = c.admitted ? program.string() : (root.path() / "elsewhere").string();
        auto server =
            ChildProcess::start({testing::binDir() + "/lanternfig-companion-test-server", "--socket",
                                 (runtime / "lanternfig/companion.sock").string(), "--allow", allowed},
                                {});
        ASSERT_TRUE(server.readLine().value_or("").starts_with("ready"));

        QProcess app;
        app.setProcessEnvironment(environmentWith({"XDG_RUNTIME_DIR=" + runtime.string(),
                                                   "XDG_CONFIG_HOME=" + (root.path() / "config").string(),
                                                   "XDG_DATA_HOME=" + (root.path() / "data").string(),
                                                   "HOME=" + (root.path() / "home").string()}));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QString::fromStdString(program.string()), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(testing::shortcutsOnBus(20)) << "lanternfig-app did not take its bus name";
        // As an upgrade does it: a new file renamed over the old one.
        std::filesystem::copy_file(testing::binDir() + "/lanternfig-app", program.string() + ".new");
        std::filesystem::rename(program.string() + ".new", program);

        auto listener = testing::ListenerProcess::start({});
        QDBusMessage stopped = callShortcut("Stop", {int(listener.port())});
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);  // our own child
        EXPECT_TRUE(app.waitForFinished(10000));
        if (::geteuid() == 0) {
            // Root's processes are protected before the Companion is asked; the
            // unprivileged run of this test reaches it.
            EXPECT_EQ(stopped.errorName(), "dev.lanternfig.Lanternfig.Error.Protected");
            continue;
        }
        EXPECT_EQ(stopped.errorName(), "dev.lanternfig.Lanternfig.Error.CompanionRefused");
        if (c.admitted) {
            EXPECT_EQ(stopped.errorMessage().toStdString(), RunningProgram::updatedText);
        } else {
            EXPECT_TRUE(stopped.errorMessage().startsWith(
                QStringLiteral("Not allowed: the calling process is not the Lanternfig app (")))
                << stopped.errorMessage().toStdString();
        }
        EXPECT_EQ(::kill(listener.pid(), 0), 0) << "the listener must still run";
    }
}

}  // namespace
}  // namespace lanternfig
