// The real lanternfig-app on session buses of the test's own: the bus it
// talks to is the one its address names, or none; and once that bus is
// gone, the application ends rather than run on without it.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Bus/StrangerBus.h"
#include "Shortcuts/ShortcutsBus.h"
#include "Smoke/AppHome.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::StrangerBus;
using testing::TemporaryFolder;

const QString appName = QString::fromLatin1(ShortcutsBus::serviceName.data(), ShortcutsBus::serviceName.size());

// Where a bus listens: a socket file in a folder, or an abstract name.
struct BusPlace {
    const char* what;
    bool abstract;
    std::string name(const TemporaryFolder& folder) const { return (folder.path() / "bus").string(); }
    std::string address(const TemporaryFolder& folder) const {
        return std::string(abstract ? "unix:abstract=" : "unix:path=") + name(folder);
    }
};
constexpr BusPlace places[] = {{"a socket file", false}, {"an abstract name", true}};

// A session bus daemon on `address`; the address it prints, with its guid.
struct BusDaemon {
    explicit BusDaemon(const std::string& address)
        : process(ChildProcess::start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--print-address=1", "--address=" + address})) {
        printed = process.readLine(std::chrono::seconds(20)).value_or("");
    }
    ~BusDaemon() { end(SIGTERM); }
    void end(int signal) {
        if (ended) return;
        ended = true;
        ::kill(process.pid(), signal);  // our own child
        process.wait(std::chrono::seconds(20));
    }
    ChildProcess process;
    std::string printed;
    bool ended = false;
};

// Whether `name` has an owner on the bus at `address`, asked on a connection of its own.
bool owned(const std::string& address, const QString& name) {
    static int made = 0;
    const QString connection = QStringLiteral("bus-live-watcher-%1").arg(++made);
    bool answer = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), connection);
        answer = bus.isConnected() && bus.interface()->isServiceRegistered(name).value();
    }
    QDBusConnection::disconnectFromBus(connection);
    return answer;
}

// lanternfig-app with folders of its own, offscreen, on the session bus at
// `busAddress` (none: the variable unset), its output kept.
class App {
public:
    App(const std::optional<std::string>& busAddress, const std::function<void(QProcessEnvironment&)>& change = {}) {
        QProcessEnvironment environment = testing::appEnvironment(home_);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // No X server: libdbus may not start a bus of its own for it.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        if (busAddress) environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(*busAddress));
        if (change) change(environment);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(LANTERNFIG_BIN_DIR "/lanternfig-app"), {});
    }
    ~App() {
        if (process_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);  // our own child
        process_.waitForFinished(10000);
    }

    bool started() { return process_.waitForStarted(10000); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Waits up to `limit` for its output to hold `text`.
    bool said(const QString& text, int limit) {
        return QTest::qWaitFor(
            [&] {
                output_ += QString::fromLocal8Bit(process_.readAll());
                return output_.contains(text);
            },
            limit);
    }
    // Waits up to `limit` for it to end; its status, or nothing.
    std::optional<int> endedWithin(int limit) {
        if (!process_.waitForFinished(limit)) return std::nullopt;
        output_ += QString::fromLocal8Bit(process_.readAll());
        return process_.exitCode();
    }
    std::string output() {
        output_ += QString::fromLocal8Bit(process_.readAll());
        return output_.toStdString();
    }

private:
    TemporaryFolder home_;
    QProcess process_;
    QString output_;
};

const QString busGoneLine = QStringLiteral("the session bus went away");
const QString runsWithoutBus = QStringLiteral("a second launch will not find this one");

// The bus daemon the application started on ends, and the freed address
// comes back: the same program started again there, or a bus of another
// user's that takes the freed file name (after SIGTERM, which removes the
// socket file) or abstract name (after SIGKILL). The application never gets
// past the handshake with the new bus, and ends saying why. Before, it
// kept running without its name, tray item and notifications for good, and
// its replacement connections went through to a stranger's bus, took the
// name there and answered its callers.
TEST(AppBusLive, WhenItsBusGoesItEndsAndNeverUsesABusOnTheFreedAddress) {
    for (const BusPlace& place : places) {
        for (const bool stranger : {false, true}) {
            SCOPED_TRACE(std::string(place.what) + (stranger ? ", a stranger's bus" : ", the bus started again"));
            TemporaryFolder folder;
            auto first = std::make_unique<BusDaemon>(place.address(folder));
            ASSERT_NE(first->printed.find(",guid="), std::string::npos) << first->printed;
            App app(first->printed);
            ASSERT_TRUE(app.started());
            ASSERT_TRUE(QTest::qWaitFor([&] { return owned(first->printed, appName); }, 30000))
                << "it never took its name:\n" << app.output();

            first->end(place.abstract ? SIGKILL : SIGTERM);
            std::unique_ptr<BusDaemon> again;
            std::unique_ptr<StrangerBus> other;
            if (stranger) {
                other = std::make_unique<StrangerBus>(place.name(folder), place.abstract);
            } else {
                again = std::make_unique<BusDaemon>(place.address(folder));
                ASSERT_FALSE(again->printed.empty()) << "the bus did not start again";
            }

            const std::optional<int> status = app.endedWithin(15000);
            ASSERT_TRUE(status) << "it runs on without its bus:\n" << app.output();
            EXPECT_EQ(*status, 1);
            EXPECT_NE(app.output().find(busGoneLine.toStdString()), std::string::npos) << app.output();
            if (other) {
                EXPECT_EQ(other->pastHandshake(), 0) << "it took a stranger's bus for its own";
            } else {
                EXPECT_FALSE(owned(again->printed, appName));
            }
        }
    }
}

// Started on an address whose guid is not that of the bus answering there
// (a stranger bound the name after the bus the address names ended), the
// application never gets past the handshake, through its relay or
// without, and runs without a bus as it would with none. Before, the relay
// took the stranger's bus for the session bus.
TEST(AppBusLive, ABusOtherThanTheOneItsAddressNamesIsNeverUsed) {
    for (const BusPlace& place : places) {
        SCOPED_TRACE(place.what);
        TemporaryFolder folder;
        StrangerBus other(place.name(folder), place.abstract);
        App app(place.address(folder) + ",guid=0123456789abcdef0123456789abcdef");
        ASSERT_TRUE(app.started());
        EXPECT_TRUE(app.said(runsWithoutBus, 30000)) << app.output();
        EXPECT_GT(other.connections(), 0) << "nothing was tried: the test would show nothing";
        EXPECT_EQ(other.pastHandshake(), 0) << app.output();
        EXPECT_TRUE(app.running());
    }
}

// With no session bus address, the socket "bus" of the runtime folder is
// taken only when it is a socket (not a link to one) of this user's, as
// libdbus takes it: the runtime folder's variable may name anyone's folder.
// Before, the relay took a link, and another user's socket, for the bus.
TEST(AppBusLive, TheRuntimeFoldersBusIsTakenOnlyWhenItIsTheUsersOwnSocket) {
    struct Case {
        const char* what;
        bool link;
        bool otherUser;
        bool taken;
    };
    const Case cases[] = {
        {"this user's socket", false, false, true},
        {"a link to this user's socket", true, false, false},
        {"another user's socket", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && ::geteuid() != 0) {
            std::printf("[  SKIPPED ] %s: only root can give a socket to another user here\n", c.what);
            continue;
        }
        TemporaryFolder folder;
        const std::string runtime = folder.folder("runtime");
        const std::string socket = c.link ? folder.folder("elsewhere") + "/bus" : runtime + "/bus";
        StrangerBus bus(socket, false);
        if (c.link) fs::create_symlink(socket, runtime + "/bus");
        if (c.otherUser) {
            ASSERT_EQ(::lchown(socket.c_str(), 65534, 65534), 0) << "lchown " << socket;
        }
        App app(std::nullopt, [&](QProcessEnvironment& environment) {
            environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        });
        ASSERT_TRUE(app.started());
        if (c.taken) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return bus.connections() > 0; }, 30000)) << app.output();
        } else {
            EXPECT_TRUE(app.said(runsWithoutBus, 30000)) << app.output();
            EXPECT_EQ(bus.connections(), 0) << app.output();
        }
    }
}

}  // namespace
}  // namespace lanternfig
