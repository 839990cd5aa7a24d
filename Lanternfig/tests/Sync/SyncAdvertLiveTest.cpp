// The running lanternfig-app with remote access on and a phone paired
// advertises itself through a real avahi-daemon: the test makes a network
// namespace whose loopback interface is the only one (nothing reaches the
// real network), a private system bus in it for the daemon, and a real
// gnome-keyring-daemon on the session bus for the app's signing key; then
// it browses with the sync library's own Avahi client and finds the app's
// service with its TXT record (the device id and the name) and its
// listening port.
// GLib first: its D-Bus headers have members named as Qt's keyword macros.
#include <gio/gio.h>

#pragma push_macro("emit")
#undef emit
#include "Sync/SyncCoreHeaders.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "Sync/Local/AvahiDiscovery.h"
#include "testing/SyncTestLoop.h"
#pragma pop_macro("emit")

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>

#include "Bus/PrivateBus.h"
#include "testing/ChildProcess.h"
#include "testing/PrivateAvahi.h"
#include "testing/SecretServiceBus.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::PrivateDaemon;
using testing::eventually;
using testing::ScopedEnvironment;
using testing::secretServiceOwned;
using testing::TemporaryFolder;

// Set in the copy of this test that runs inside its own namespaces: the folder it works in.
constexpr const char* namespaceVariable = "LANTERNFIG_APP_AVAHI_TEST_FOLDER";

// A daemon the test started, ended by its pid however the test ends.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Runs this test again inside new network and mount namespaces; what it
// found there decides here.
void runInNamespaces() {
    if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: a network namespace for a private avahi-daemon needs root";
    for (const char* tool : {"/usr/sbin/avahi-daemon", "/usr/bin/dbus-daemon", "/usr/bin/unshare",
                             "/usr/bin/gnome-keyring-daemon", "/usr/sbin/ip"}) {
        if (::access(tool, X_OK) != 0) GTEST_SKIP() << "SKIPPED LOUDLY: " << tool << " is not installed";
    }
    testing::runAgainInPrivateNamespaces(namespaceVariable, "SyncAdvertLiveAsRoot.*");
}

TEST(SyncAdvertLiveAsRoot, TheAppIsFoundThroughAPrivateAvahiDaemonWithItsIdAndPort) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    const char* inside = std::getenv(namespaceVariable);
    if (!inside) return runInNamespaces();

    const fs::path work = inside;
    auto skip = [&](const std::string& reason) { writeFile(work / "skipped", reason + "\n"); };
    std::optional<PrivateDaemon> systemBus;
    std::string systemBusAddress;
    if (auto failed = testing::startPrivateSystemBus(work, systemBus, systemBusAddress)) {
        skip(*failed);
        GTEST_SKIP();
    }
    ScopedEnvironment systemBusVariable("DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress);
    PrivateDaemon avahi{testing::startAvahiDaemon(work)};

    // The app's own folders, and its keyring on the session bus.
    const std::string runtime = (work / "runtime").string();
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ScopedEnvironment home("HOME", (work / "home").string());
    ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime);
    ScopedEnvironment data("XDG_DATA_HOME", (work / "home/.local/share").string());
    ScopedEnvironment config("XDG_CONFIG_HOME", (work / "home/.config").string());
    ScopedEnvironment cache("XDG_CACHE_HOME", (work / "home/.cache").string());
    fs::create_directories(work / "home/.config/lanternfig");
    PrivateDaemon keyring{ChildProcess::start(
        {"/usr/bin/gnome-keyring-daemon", "--unlock", "--foreground", "--components=secrets"},
        {.captureStderr = true, .environment = {}})};
    keyring.process.send("");
    keyring.process.closeInput();
    if (!eventually([] { return secretServiceOwned(); }, std::chrono::seconds(15))) {
        skip("gnome-keyring-daemon did not take the Secret Service name");
        GTEST_SKIP();
    }
    writeFile(work / "home/.config/lanternfig/settings.json", R"({"remoteAccessEnabled": true})");
    // A paired phone: with none the app would not listen (or advertise) at launch.
    FileTrustStore(work / "home/.local/share/lanternfig/trusted-devices.json")
        .add(DeviceInfo::make("Ada's phone", DeviceRole::phone, SoftwareSigner::generate().publicKey()),
             Timestamp::now());

    auto app = ChildProcess::start({std::string(LANTERNFIG_BIN_DIR) + "/lanternfig-app"},
                                   {.captureStderr = true, .environment = {"QT_QPA_PLATFORM=offscreen"}});
    std::string transcript;
    std::uint16_t port = 0;
    bool advertising = false;
    static const std::regex listening("LFNET listening on port ([0-9]+)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((port == 0 || !advertising) && std::chrono::steady_clock::now() < deadline) {
        auto line = app.readLine(std::chrono::seconds(60));
        if (!line) break;
        transcript += *line + "\n";
        std::smatch match;
        if (std::regex_search(*line, match, listening)) port = static_cast<std::uint16_t>(std::stoi(match[1]));
        if (line->find("LFNET advertising _lanternfig._tcp as ") != std::string::npos) advertising = true;
    }
    ASSERT_NE(port, 0) << transcript;
    EXPECT_TRUE(advertising) << transcript;

    // The id the app advertises is its signing key's, kept in the keyring.
    auto signer = DeviceSigningKey::loadOrCreate(*std::make_shared<LibsecretStore>());
    ASSERT_TRUE(signer);
    const std::string computerID = DeviceInfo::deriveID(signer->publicKey());

    testing::SyncTestLoop loop;
    AvahiDiscovery browser(loop.executor(), std::string(LocalTransport::serviceType));
    std::mutex lock;
    std::vector<DiscoveredService> found;
    browser.browse(
        [&](std::vector<DiscoveredService> all) {
            std::lock_guard held(lock);
            found = std::move(all);
        },
        [](const std::string&) {});
    auto theApp = [&]() -> std::optional<DiscoveredService> {
        std::lock_guard held(lock);
        for (const auto& service : found) {
            if (service.id == computerID) return service;
        }
        return std::nullopt;
    };
    const bool seen = eventually([&] { return theApp().has_value(); }, std::chrono::seconds(60));
    browser.stop();
    ::kill(app.pid(), SIGTERM);
    transcript += app.readAll();
    app.wait();
    ASSERT_TRUE(seen) << "the browse never found the app's service; the app said:\n" << transcript;
    const DiscoveredService service = *theApp();
    EXPECT_EQ(service.endpoint.port(), port);
    ASSERT_TRUE(service.name.has_value());
    EXPECT_FALSE(service.name->empty());
}

}  // namespace
}  // namespace lanternfig
