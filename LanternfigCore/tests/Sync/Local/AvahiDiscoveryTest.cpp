#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sync/Local/AvahiDiscovery.h"
#include "Sync/Local/LocalTransport.h"
#include "Sync/Messages/MacAdvert.h"
#include "testing/ChildProcess.h"
#include "testing/PrivateAvahi.h"
#include "testing/SyncTestLoop.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using lanternfig::testing::ChildProcess;
using lanternfig::testing::PrivateDaemon;
using lanternfig::testing::eventually;
using lanternfig::testing::ScopedEnvironment;
using lanternfig::testing::SyncTestLoop;
using lanternfig::testing::TemporaryFolder;

namespace {

const std::string avahiMacID = "aaaaaaaabbbbbbbbccccccccdddddddd";
const std::string avahiPhoneID = "11111111222222223333333344444444";
// Set in the copy of this test that runs inside its own network namespace: the folder it works in.
constexpr const char* namespaceVariable = "LANTERNFIG_AVAHI_TEST_FOLDER";

bool logHas(const LocalTransport& transport, const std::string& prefix) {
    for (const auto& line : transport.diagnostics()) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// A daemon the test started, ended by its pid however the test ends.
LocalTransport::Options loopbackTransportOptions() {
    LocalTransport::Options options;
    options.listenAddress = asio::ip::make_address("127.0.0.1");
    options.reconnectInterval = std::chrono::milliseconds(200);
    return options;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

}  // namespace

// The real advertise, browse and resolve path: a computer and a phone in one
// process, each with its own Avahi client, talking to a private avahi-daemon
// on a private system bus, in a network namespace of the test's own whose
// loopback interface is the only one. The daemon starts after the clients
// (they wait for it) and stops before them (they say so, the listener runs on).
TEST(AvahiDiscoveryLiveAsRoot, AComputerAndAPhoneFindEachOtherThroughAPrivateDaemon) {
    const char* inside = std::getenv(namespaceVariable);
    if (!inside) {
        if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: making a network namespace needs root";
        for (const char* tool : {"/usr/sbin/avahi-daemon", "/usr/bin/dbus-daemon", "/usr/bin/unshare"}) {
            if (::access(tool, X_OK) != 0) GTEST_SKIP() << "SKIPPED LOUDLY: " << tool << " is not installed";
        }
        lanternfig::testing::runAgainInPrivateNamespaces(namespaceVariable, "AvahiDiscoveryLiveAsRoot.*");
        return;
    }

    const std::filesystem::path folder = inside;
    auto skip = [&](const std::string& reason) { writeFile(folder / "skipped", reason + "\n"); };
    std::optional<PrivateDaemon> bus;
    std::string busAddress;
    if (auto failed = lanternfig::testing::startPrivateSystemBus(folder, bus, busAddress)) {
        skip(*failed);
        GTEST_SKIP();
    }
    ScopedEnvironment busVariable("DBUS_SYSTEM_BUS_ADDRESS", busAddress);

    SyncTestLoop loop;
    const std::string instance = "lanternfig-test-" + std::to_string(::getpid());
    auto mac = LocalTransport::make(
        loop.executor(), avahiMacID, LocalTransport::Role::mac("Studio"), loopbackTransportOptions(),
        std::make_shared<AvahiDiscovery>(loop.executor(), std::string(LocalTransport::serviceType), instance));
    auto phone = LocalTransport::make(
        loop.executor(), avahiPhoneID, LocalTransport::Role::phone(), loopbackTransportOptions(),
        std::make_shared<AvahiDiscovery>(loop.executor(), std::string(LocalTransport::serviceType)));
    auto phoneStream = phone->subscribe("");
    mac->start();
    phone->start();
    ASSERT_TRUE(mac->port());
    EXPECT_TRUE(eventually([&] { return logHas(*mac, "avahi: the daemon is not running; waiting for it"); }));
    EXPECT_TRUE(eventually([&] { return logHas(*phone, "avahi: the daemon is not running; waiting for it"); }));

    auto avahi = std::make_unique<PrivateDaemon>(lanternfig::testing::startAvahiDaemon(folder));

    // The phone finds the computer, dials it, says hello and is answered with the computer's advert.
    auto advert = loop.run([&]() -> asio::awaitable<std::optional<SyncEnvelope>> { co_return co_await phoneStream.next(); },
                           std::chrono::seconds(120));
    ASSERT_TRUE(advert) << "no advert; the daemon said: " << avahi->process.readAll();
    EXPECT_EQ(advert->from, avahiMacID);
    EXPECT_EQ(decodeMacAdvert(std::string(advert->body.begin(), advert->body.end())).name, "Studio");
    // The daemon tells browsers of the service and its owner that it is
    // established in separate messages: the phone may have dialled before
    // the computer hears it.
    EXPECT_TRUE(eventually([&] { return logHas(*mac, "advertising _lanternfig._tcp as " + instance); }));
    EXPECT_TRUE(logHas(*phone, "browsing for _lanternfig._tcp"));
    EXPECT_TRUE(logHas(*phone, "connecting to Studio"));
    EXPECT_TRUE(logHas(*mac, "hello from 11111111"));

    // The daemon goes: both clients say so and wait; the listener still takes connections.
    ::kill(avahi->process.pid(), SIGTERM);
    avahi.reset();
    EXPECT_TRUE(eventually([&] { return logHas(*mac, "avahi: the daemon stopped; waiting for it"); }));
    EXPECT_TRUE(eventually([&] { return logHas(*phone, "avahi: the daemon stopped; waiting for it"); }));
    asio::io_context io;
    asio::ip::tcp::socket probe(io);
    asio::error_code error;
    probe.connect({asio::ip::make_address("127.0.0.1"), *mac->port()}, error);
    EXPECT_FALSE(error) << error.message();

    phone->stop();
    mac->stop();
}

// Without any system bus at all, the computer still listens and says why nothing is advertised.
TEST(AvahiDiscovery, WithoutABusTheListenerRunsAndTheLogSaysWhy) {
    TemporaryFolder folder;
    ScopedEnvironment busAddress("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string());
    SyncTestLoop loop;
    auto mac = LocalTransport::make(loop.executor(), avahiMacID, LocalTransport::Role::mac("Studio"),
                                    loopbackTransportOptions());
    mac->start();
    ASSERT_TRUE(mac->port());
    EXPECT_TRUE(eventually([&] { return logHas(*mac, "avahi: "); }));
    for (const auto& line : mac->diagnostics()) std::cout << "diagnostics: " << line << "\n";
    // A phone given the address by hand still reaches it.
    auto phone = LocalTransport::make(loop.executor(), avahiPhoneID, LocalTransport::Role::phone(),
                                      loopbackTransportOptions(), nullptr);
    auto phoneStream = phone->subscribe("");
    phone->connect("127.0.0.1", *mac->port());
    auto advert = loop.run([&]() -> asio::awaitable<std::optional<SyncEnvelope>> { co_return co_await phoneStream.next(); });
    ASSERT_TRUE(advert);
    EXPECT_EQ(advert->from, avahiMacID);
    phone->stop();
    mac->stop();
}

// libdbus locks a global mutex and then a connection's while opening or
// freeing a connection, and the two the other way round while closing one. A
// client remade on Avahi's thread after the daemon stopped and closed by
// `stop` on the test's thread shows that order to ThreadSanitizer as a cycle,
// though one connection is never opened, freed and closed at once. Only reports whose
// stacks pass through libdbus are suppressed.
extern "C" const char* __tsan_default_suppressions() {
    return "deadlock:libdbus-1.so.3\n";
}
