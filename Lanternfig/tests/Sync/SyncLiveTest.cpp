// The real lanternfig-app with remote access on, under its own session bus
// with a real gnome-keyring-daemon (its login keyring unlocked with an empty
// password, in temporary HOME and XDG folders, so the user's own keyring is
// never touched): with a paired phone it listens at launch, keeps its
// signing key across a restart, and answers the phone's hello with a signed
// snapshot; without one (an "Add phone…" cancelled) it listens for nobody.
// The phone is the scripted phone of the host tests, dialling the app over
// loopback TCP.
//
// There is no system bus here, so nothing is advertised (the log says why);
// the app's advertisement through a private Avahi daemon is the test beside
// this one (SyncAdvertLiveTest.cpp), in a network namespace of its own.
// GLib first: its D-Bus headers have members named as Qt's keyword macros.
#include <gio/gio.h>

#pragma push_macro("emit")
#undef emit
#include "Sync/SyncCoreHeaders.h"
#include "Sync/Host/ScriptedPhone.h"
#include "Sync/Messages/MacAdvert.h"
#include "testing/SyncTestLoop.h"
#pragma pop_macro("emit")

#include <QCoreApplication>

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "Bus/PrivateBus.h"
#include "Model/AppModel.h"
#include "Settings/SettingsStore.h"
#include "Startup/AppStartup.h"
#include "Startup/ApplicationBus.h"
#include "Sync/AppProgram.h"
#include "Sync/KeyringDaemon.h"
#include "Sync/SyncController.h"
#include "Sync/Trust/GLibHandles.h"
#include "testing/ChildProcess.h"
#include "testing/SecretServiceBus.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::secretServiceOwned;

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ScriptedPhone;
using testing::StartedSync;
using testing::stopApp;
using testing::waitForSync;

bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The TCP ports `pid` listens on, as `ss -ltnp` lists them (its own
// processes show for any user).
std::vector<std::uint16_t> listeningPorts(pid_t pid) {
    auto ss = ChildProcess::start({"/usr/bin/ss", "-Hltnp"}, {.captureStderr = true, .environment = {}});
    ss.closeInput();
    std::istringstream lines(ss.readAll());
    ss.wait();
    std::vector<std::uint16_t> ports;
    static const std::regex local("^\\S+\\s+\\S+\\s+\\S+\\s+\\S*:([0-9]+)\\s");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (line.find("pid=" + std::to_string(pid) + ",") == std::string::npos) continue;
        if (std::regex_search(line, match, local)) ports.push_back(static_cast<std::uint16_t>(std::stoi(match[1])));
    }
    return ports;
}

TEST(SyncLive, TheAppListensKeepsItsKeyAndAnswersAPairedPhone) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    testing::TemporaryFolder folder;
    testing::PrivateSession session(folder);

    testing::KeyringDaemon keyring;
    if (auto why = keyring.start()) GTEST_SKIP() << "SKIPPED LOUDLY: " << *why;

    fs::create_directories(folder.path() / "home/.config/lanternfig");
    std::ofstream(folder.path() / "home/.config/lanternfig/settings.json") << R"({"remoteAccessEnabled": true})";

    testing::SyncTestLoop loop;
    testing::HostTestClock clock;
    clock.seconds->store(Timestamp::now().secondsSince1970);
    std::vector<std::shared_ptr<LocalTransport>> dialled;
    // A phone whose transport dials once told the port.
    auto makePhone = [&] {
        return std::make_unique<ScriptedPhone>(
            loop,
            [&](const std::string& id) -> std::shared_ptr<SyncTransport> {
                auto transport = LocalTransport::make(loop.executor(), id, LocalTransport::Role::phone(), {}, nullptr);
                transport->start();
                dialled.push_back(transport);
                return transport;
            },
            "Ada's phone", clock);
    };

    // A phone was paired: its record is there (its key comes later, once
    // the computer's own key exists).
    auto phone = makePhone();
    const std::shared_ptr<LocalTransport> phoneLink = dialled.back();
    FileTrustStore(folder.path() / "home/.local/share/lanternfig/trusted-devices.json").add(phone->info(), clock.now());

    // First launch: a new key, listening at once for the paired phone; an
    // unpaired phone's hello gets the advert only.
    std::string transcript;
    auto app = testing::startApp();
    StartedSync first = waitForSync(app, transcript);
    ASSERT_NE(first.port, 0) << transcript;
    EXPECT_NE(first.identity.find("(NEW key created)"), std::string::npos) << first.identity;
    EXPECT_EQ(listeningPorts(app.pid()), std::vector<std::uint16_t>{first.port});
    auto stranger = makePhone();
    dialled.back()->connect("127.0.0.1", first.port);
    stranger->hello();
    const SyncEnvelope advert = stranger->receive(SyncEnvelope::Kind::advert);
    const std::string computerID = advert.from;
    EXPECT_EQ(first.identity, "identity: this computer is " + computerID.substr(0, 8) + " (NEW key created)");
    stopApp(app);

    // The phone's pair key is stored while the app is down.
    auto signer = DeviceSigningKey::loadOrCreate(*std::make_shared<LibsecretStore>());
    ASSERT_TRUE(signer);
    const DeviceInfo computer = DeviceInfo::make("computer", DeviceRole::mac, signer->publicKey());
    ASSERT_EQ(computer.id, computerID);

    const Bytes pairKey = PairingCrypto::randomBytes(32);
    ASSERT_TRUE(LibsecretStore().write(pairKey, "pairkey." + phone->id())) << SecretStore::lastFailure().detail;
    phone->adopt(computer, pairKey);

    // Second launch: the same key, and the paired phone's hello is answered with a snapshot.
    transcript.clear();
    auto again = testing::startApp();
    StartedSync second = waitForSync(again, transcript);
    ASSERT_NE(second.port, 0) << transcript;
    EXPECT_EQ(second.identity, "identity: this computer is " + computerID.substr(0, 8) + " (loaded from the keyring)");
    phoneLink->connect("127.0.0.1", second.port);
    phone->hello();
    const SyncSnapshot snapshot = phone->snapshot();
    EXPECT_EQ(snapshot.macID, computerID);
    stopApp(again);

    for (auto& transport : dialled) transport->stop();
}

// "Add phone…" pressed and cancelled, with no phone paired: remote access
// was turned on, yet after a restart nothing listens; the user's phone
// would start sync again from the tab.
TEST(SyncLive, ACancelledAddPhoneWithNoPairedPhoneLeavesNoListenerAfterARestart) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    testing::TemporaryFolder folder;
    testing::PrivateSession session(folder);
    testing::KeyringDaemon keyring;
    if (auto why = keyring.start()) GTEST_SKIP() << "SKIPPED LOUDLY: " << *why;
    fs::create_directories(folder.path() / "home/.config/lanternfig");
    const std::string settingsFile = (folder.path() / "home/.config/lanternfig/settings.json").string();
    std::ofstream(settingsFile) << "{}";

    // The application as it runs, in this process: "Add phone…", then "Cancel".
    {
        ApplicationBus bus;
        ASSERT_EQ(bus.claim(), ApplicationBus::Claim::acquired) << bus.error().toStdString();
        AppStartup startup(bus);
        SyncController& sync = startup.sync();
        sync.startPairing();
        ASSERT_TRUE(pumpUntil([&] { return sync.pairing() == PairingPhase::waiting(); }))
            << sync.status().message;
        ASSERT_TRUE(sync.listeningPort());
        sync.cancelPairing();
        EXPECT_TRUE(startup.model().settings().remoteAccessEnabled());
    }
    std::ifstream written(settingsFile);
    const std::string saved((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(Json::parse(saved, nullptr, false).value("remoteAccessEnabled", false)) << saved;

    // The restart: the app says why it does not listen, and listens on nothing.
    auto app = testing::startApp();
    std::string transcript;
    bool said = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!said && std::chrono::steady_clock::now() < deadline) {
        auto line = app.readLine(std::chrono::seconds(60));
        if (!line) break;
        transcript += *line + "\n";
        said = line->find("phone sync: not listening at launch: no phone is paired") != std::string::npos;
    }
    EXPECT_TRUE(said) << transcript;
    EXPECT_EQ(listeningPorts(app.pid()), std::vector<std::uint16_t>{}) << transcript;
    EXPECT_EQ(transcript.find("LFNET listening"), std::string::npos) << transcript;
    stopApp(app);
}

}  // namespace
}  // namespace lanternfig
