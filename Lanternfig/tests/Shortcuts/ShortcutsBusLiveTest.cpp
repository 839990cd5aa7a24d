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
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "Bus/PrivateBus.h"
#include "Processes/RunningProgram.h"
#include "BusCalls.h"
#include "LongestCalls.h"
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
        startApp(environment);
    }
    void TearDown() override { stopApp(); }

    void startApp(const QProcessEnvironment& environment) {
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(LANTERNFIG_BIN_DIR "/lanternfig-app"), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(testing::shortcutsOnBus(20)) << "lanternfig-app did not take its bus name";
    }
    void stopApp() {
        if (app.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);  // our own child
        EXPECT_TRUE(app.waitForFinished(10000));
    }
    // The application again, in its environment changed by `change`.
    void restartWith(const std::function<void(QProcessEnvironment&)>& change) {
        QProcessEnvironment environment = app.processEnvironment();
        stopApp();
        ASSERT_TRUE(testing::processEventsUntil([] { return !testing::shortcutsOnBus(0); }, 20));
        change(environment);
        startApp(environment);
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

// One string answer of the bus daemon to `method` with `argument`.
DBusMessage* askDaemon(DBusConnection* connection, const char* method, const char* argument, DBusError* error) {
    DBusMessage* ask = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", method);
    dbus_message_append_args(ask, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, ask, 10000, error);
    dbus_message_unref(ask);
    return reply;
}

// The unique name that owns the application's name now, as `connection` sees it.
std::string nameOwner(DBusConnection* connection) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = askDaemon(connection, "GetNameOwner", ShortcutsBus::serviceName.data(), &error);
    std::string owner;
    const char* text = nullptr;
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) owner = text;
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    return owner;
}

// The connections queued for the application's name, its owner first.
std::vector<std::string> queuedOwners(DBusConnection* connection) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = askDaemon(connection, "ListQueuedOwners", ShortcutsBus::serviceName.data(), &error);
    std::vector<std::string> owners;
    char** names = nullptr;
    int count = 0;
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &count,
                                       DBUS_TYPE_INVALID)) {
        owners.assign(names, names + count);
        dbus_free_string_array(names);
    }
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    return owners;
}

// Whether `destination` answers a ping from `connection`. Its answer comes
// after everything `connection` sent it before.
bool answersPing(DBusConnection* connection, const std::string& destination) {
    DBusMessage* ping = dbus_message_new_method_call(destination.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping");
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, ping, 60000, &error);
    dbus_message_unref(ping);
    dbus_error_free(&error);
    if (reply) dbus_message_unref(reply);
    return reply != nullptr;
}

// A call of 70,000 bytes wanting an answer: refused with LimitsExceeded.
void expectRefused(DBusConnection* stranger, const std::string& owner) {
    const std::vector<unsigned char> padding(70'000, 'x');
    DBusMessage* call = dbus_message_new_method_call(owner.c_str(), ShortcutsBus::objectPath.data(),
                                                     ShortcutsBus::interfaceName.data(), "IsPortInUse");
    const unsigned char* bytes = padding.data();
    dbus_message_append_args(call, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE, &bytes, static_cast<int>(padding.size()),
                             DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(stranger, call, 30000, &error);
    dbus_message_unref(call);
    EXPECT_EQ(reply, nullptr);
    EXPECT_STREQ(error.name, DBUS_ERROR_LIMITS_EXCEEDED) << error.message;
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
}

// Another program of the user's queues for the application's name, then
// sends whoever owns it calls too large to be the application's, up to what
// the bus daemon passes on at all. Each is passed over on a connection that
// stays, so the name never passes to the program. Before, each such call
// closed the owner's connection (calls of 70 KB where the relay was
// missing; of 2^27 bytes, or with header fields of 64 MiB, which the
// daemon's sender field takes past the protocol's greatest, everywhere), the
// name passed to the next in the queue, and the program owned it by the
// second round: shortcuts and `lanternfig copy` then talked to it.
// Another program of the user's, queued for the application's name behind
// the application's two connections.
class QueuedStranger {
public:
    QueuedStranger() {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        if (!connection_) {
            ADD_FAILURE() << error.message;
            dbus_error_free(&error);
            return;
        }
        dbus_connection_set_exit_on_disconnect(connection_, FALSE);
        name_ = dbus_bus_get_unique_name(connection_);
        // The application queues its standby connection right after it took the name.
        if (!testing::processEventsUntil([&] { return queuedOwners(connection_).size() == 2; }, 20)) {
            ADD_FAILURE() << "the application has no standby connection: "
                          << ::testing::PrintToString(queuedOwners(connection_));
        }
        if (dbus_bus_request_name(connection_, ShortcutsBus::serviceName.data(), 0, &error) !=
            DBUS_REQUEST_NAME_REPLY_IN_QUEUE) {
            ADD_FAILURE() << "not queued: " << (error.message ? error.message : "");
        }
        dbus_error_free(&error);
        queued_ = queuedOwners(connection_);
        ready_ = queued_.size() == 3 && queued_.back() == name_;
        if (!ready_) ADD_FAILURE() << "queued: " << ::testing::PrintToString(queued_);
    }
    ~QueuedStranger() {
        if (!connection_) return;
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    QueuedStranger(const QueuedStranger&) = delete;
    QueuedStranger& operator=(const QueuedStranger&) = delete;

    // Whether it is queued behind the application's two connections.
    bool ready() const { return ready_; }
    DBusConnection* connection() const { return connection_; }
    const std::string& name() const { return name_; }
    // The application's connections and this one, as queued at the start.
    const std::vector<std::string>& queuedAtStart() const { return queued_; }

private:
    DBusConnection* connection_ = nullptr;
    std::string name_;
    std::vector<std::string> queued_;
    bool ready_ = false;
};

// Another program of the user's queues for the application's name, then
// sends whoever owns it calls too large to be the application's, up to what
// the bus daemon passes on at all. Each is passed over on a connection that
// stays, so the name never passes to the program. Before, calls of 2^27
// bytes, or with header fields of 64 MiB (which the daemon's sender field
// takes past the protocol's greatest lengths) closed the owner's
// connection, the name passed to the next in the queue, and the program
// owned it by the second round: shortcuts and `lanternfig copy` then talked
// to it.
TEST_F(SessionBusShortcutsLive, AProgramQueuedForTheNameNeverTakesItWithLargeCalls) {
    QueuedStranger stranger;
    ASSERT_TRUE(stranger.ready());
    DBusConnection* connection = stranger.connection();
    struct Round {
        const char* what;
        std::function<void(const std::string& owner)> send;
    } rounds[] = {
        {"a call of 70 KB", [&](const std::string& owner) { expectRefused(connection, owner); }},
        {"a call of 2^27 bytes",
         [&](const std::string& owner) { ASSERT_TRUE(testing::sendLongestCall(connection, owner)); }},
        {"header fields of 64 MiB",
         [&](const std::string& owner) { ASSERT_TRUE(testing::sendLongestHeaderCall(connection, owner)); }},
    };
    for (const Round& round : rounds) {
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(std::string(round.what) + ", time " + std::to_string(time));
            const std::string owner = nameOwner(connection);
            ASSERT_NE(owner, stranger.name()) << "the program took the name";
            round.send(owner);
            EXPECT_TRUE(answersPing(connection, owner)) << "the owner's connection still answers";
            EXPECT_EQ(queuedOwners(connection), stranger.queuedAtStart())
                << "both of the application's connections stay";
        }
    }
    EXPECT_NE(nameOwner(connection), stranger.name());

    testing::PythonHttpServer web;
    ASSERT_NE(web.port, 0);
    auto tool = ChildProcess::start({testing::binDir() + "/lanternfig", "copy", std::to_string(web.port)},
                                    {.captureStderr = true});
    EXPECT_EQ(tool.readAll(), "Copied http://localhost:" + std::to_string(web.port) + "\n");
    EXPECT_EQ(tool.wait(), 0);
}

// The names created in the folder `inotify` watches, as far as they were told.
std::vector<std::string> createdIn(int inotify) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return names;
}

// Whatever TMPDIR says, with no runtime folder of the user's, the
// application makes nothing in any folder for its bus traffic, and its
// name's connections pass over large calls. Before, the relay made a folder
// for its socket in TMPDIR, which another user who may write there could
// rename and replace with a socket of their own, whose bus the application
// then talked to; and where it could make none (TMPDIR missing, or too long
// for a socket's path) it held the name on connections that a call of 70 KB
// closed.
TEST_F(SessionBusShortcutsLive, TheRelayMakesNothingInAnyFolder) {
    testing::TemporaryFolder folders;
    const std::string open = folders.folder("open");
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    if (::geteuid() == 0) ASSERT_EQ(::chown(open.c_str(), 65534, 65534), 0);  // another user's: nobody's
    const std::string deep = folders.folder(std::string(120, 'd'));
    struct Case {
        const char* what;
        std::string folder;
    } cases[] = {
        {"a folder another user owns and anyone may write", open},
        {"a folder too deep for a socket's path", deep},
        {"a folder that does not exist", folders.path().string() + "/missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(inotify, 0);
        ::inotify_add_watch(inotify, c.folder.c_str(), IN_CREATE | IN_MOVED_TO);
        restartWith([&](QProcessEnvironment& environment) {
            environment.insert("TMPDIR", QString::fromStdString(c.folder));
            environment.remove("XDG_RUNTIME_DIR");
        });
        {
            QueuedStranger stranger;
            ASSERT_TRUE(stranger.ready());
            for (int time = 1; time <= 2; ++time) expectRefused(stranger.connection(), nameOwner(stranger.connection()));
            EXPECT_EQ(queuedOwners(stranger.connection()), stranger.queuedAtStart());
        }
        // Qt makes its own runtime folder there, for want of the user's (and
        // checks that it is the user's and private): nothing of the bus.
        auto created = createdIn(inotify);
        std::erase(created, "runtime-" + std::string(::getpwuid(::geteuid())->pw_name));
        EXPECT_EQ(created, std::vector<std::string>{});
        ::close(inotify);
    }
}

// The unique names of the connections process `pid` has on the bus, in the
// order it made them.
std::vector<std::string> connectionsOf(DBusConnection* connection, qint64 pid) {
    DBusMessage* ask = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ListNames");
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, ask, 10000, nullptr);
    dbus_message_unref(ask);
    std::vector<std::pair<long, std::string>> found;
    char** names = nullptr;
    int count = 0;
    if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &count,
                                       DBUS_TYPE_INVALID)) {
        for (int i = 0; i < count; ++i) {
            const std::string name = names[i];
            if (!name.starts_with(":1.")) continue;
            DBusMessage* owner = askDaemon(connection, "GetConnectionUnixProcessID", name.c_str(), nullptr);
            dbus_uint32_t ownerPid = 0;
            if (owner && dbus_message_get_args(owner, nullptr, DBUS_TYPE_UINT32, &ownerPid, DBUS_TYPE_INVALID) &&
                ownerPid == pid) {
                found.emplace_back(std::stol(name.substr(3)), name);
            }
            if (owner) dbus_message_unref(owner);
        }
        dbus_free_string_array(names);
    }
    if (reply) dbus_message_unref(reply);
    std::sort(found.begin(), found.end());
    std::vector<std::string> ordered;
    for (auto& [serial, name] : found) ordered.push_back(name);
    return ordered;
}

// Every connection of the application's, Qt's own (the tray item's and the
// notifications') as well as the name's, passes over the largest messages
// the bus daemon delivers and goes on answering. Before, each of them
// closed on the first one, Qt's for good.
TEST_F(SessionBusShortcutsLive, EveryConnectionOutlastsTheLargestMessages) {
    QueuedStranger stranger;
    ASSERT_TRUE(stranger.ready());
    const auto connections = connectionsOf(stranger.connection(), app.processId());
    ASSERT_GE(connections.size(), 3u) << "Qt's own, the name's owner and its standby";
    for (const std::string& connection : connections) {
        ASSERT_TRUE(testing::sendLongestCall(stranger.connection(), connection));
        ASSERT_TRUE(testing::sendLongestHeaderCall(stranger.connection(), connection));
    }
    for (const std::string& connection : connections) {
        EXPECT_TRUE(answersPing(stranger.connection(), connection)) << connection;
    }
    EXPECT_EQ(connectionsOf(stranger.connection(), app.processId()), connections);
    EXPECT_EQ(queuedOwners(stranger.connection()), stranger.queuedAtStart());
}

// The programs the application starts reach the session bus itself, not the
// relay its own connections go through (which would turn them away).
TEST_F(SessionBusShortcutsLive, ProgramsItStartsReachTheBusItself) {
    testing::TemporaryFolder bin;
    const std::string seen = bin.path().string() + "/address";
    {
        std::ofstream script(bin.path() / "xdg-open");
        script << "#!/bin/sh\nprintf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > '" << seen << "'\n";
    }
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    restartWith([&](QProcessEnvironment& environment) {
        environment.insert("PATH", QString::fromStdString(bin.path().string()) + ":/usr/bin:/bin");
    });
    testing::PythonHttpServer web;
    ASSERT_NE(web.port, 0);
    QDBusMessage opened = callShortcut("Open", {int(web.port)});
    ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    std::ifstream in(seen);
    const std::string address((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(address, std::getenv("DBUS_SESSION_BUS_ADDRESS"));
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
