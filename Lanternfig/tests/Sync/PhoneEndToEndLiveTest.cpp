// The whole product as a user meets it when pairing a phone for the first
// time: the application's start-up objects in this process (remote access
// off) on the private session bus of the ctest entry, with a real
// gnome-keyring-daemon, a real Companion and real servers this test started;
// the settings window open on its Phone tab; and the phone test program as a
// child process dialling the application over loopback TCP. Both ends show
// the same code, the user confirms it on the tab and on the phone, the phone
// sees the snapshot, stops a listener through the Companion, fetches a page
// of a shared python3 -m http.server through a tunnel, and is refused once
// the user removes it from the tab.
//
// Root's processes are protected from stopping, so as root the phone's stop
// is refused with the protection's sentence; scripts/test-unprivileged.sh
// runs this again as an unprivileged user, where the listener is stopped.
// GLib first: its D-Bus headers have members named as Qt's keyword macros.
#include "Sync/KeyringDaemon.h"

#pragma push_macro("emit")
#undef emit
#include "Sync/SyncCoreHeaders.h"
#include "Sync/Host/ScriptedPhone.h"
#include "Sync/Trust/GLibHandles.h"
#include "testing/SyncTestLoop.h"
#pragma pop_macro("emit")

#include <QApplication>
#include <QQuickItem>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "Bus/PrivateBus.h"
#include "Model/AppModel.h"
#include "Settings/SettingsStore.h"
#include "SettingsWindow/IsolatedName.h"
#include "SettingsWindow/PhoneTabModel.h"
#include "SettingsWindow/SettingsWindowCoordinator.h"
#include "SettingsWindow/SettingsWindowModel.h"
#include "Startup/AppStartup.h"
#include "Startup/ApplicationBus.h"
#include "Sync/AppProgram.h"
#include "Sync/SyncController.h"
#include "testing/ChildProcess.h"
#include "testing/PythonHttpServer.h"
#include "testing/QuickItems.h"
#include "testing/RealCompanion.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::iso;

// Generous: a pass scans and probes every listener of a busy machine.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(20);
    }
    return true;
}

// The phone program's next line, the application running meanwhile.
std::string nextLine(ChildProcess& phone, int seconds = 90) {
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
        if (auto line = phone.readLine(std::chrono::milliseconds(20))) return *line;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return "(nothing within " + std::to_string(seconds) + " s)";
}

// The phone test program dialling the computer at 127.0.0.1:port under
// `name`. Its log stays on the test's standard error: written piecewise, it
// would split the program's answer lines if the two shared one pipe.
ChildProcess startPhoneProgram(std::uint16_t port, const std::string& name) {
    return ChildProcess::start(
        {testing::binDir() + "/lanternfig-phone-test-client", "127.0.0.1", std::to_string(port), name}, {});
}

// Its next line of `tag` within `seconds`, skipping others (its log goes
// on meanwhile); what it said all along goes into `said`.
std::string answer(ChildProcess& phone, const std::string& tag, std::string& said, int seconds = 90) {
    QDeadlineTimer deadline(seconds * 1000);
    for (;;) {
        const int left = static_cast<int>(std::max<qint64>(1, deadline.remainingTime() / 1000));
        std::string line = nextLine(phone, left);
        said += line + "\n";
        if (line.rfind(tag + " ", 0) == 0 || line == tag) return line;
        if (line.rfind("error ", 0) == 0 || line.rfind("(nothing", 0) == 0) return line;
        if (deadline.hasExpired()) return "(no \"" + tag + "\" within " + std::to_string(seconds) + " s)";
    }
}

// One GET of "/" on 127.0.0.1:port over HTTP/1.0: the whole answer.
std::string fetch(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "socket failed";
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, got);
        }
    }
    ::close(fd);
    return reply;
}

// The settings window shown on its Phone tab; the tab's model once it is visible.
PhoneTabModel* openPhoneTab(SettingsWindowCoordinator& window) {
    window.show();
    if (!waitFor([&] { return window.window() && window.window()->isVisible(); }, 15000)) return nullptr;
    QQuickItem* root = window.window()->contentItem();
    while (root->parentItem()) root = root->parentItem();
    QObject* bar = testing::findItem(root, "tabBar");
    if (!bar) return nullptr;
    const QVariantList tabs = window.model()->tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs[i].toMap().value("tag") == "phone") bar->setProperty("currentIndex", i);
    }
    PhoneTabModel* tab = window.model()->phone();
    if (!tab || !waitFor([&] { return tab->visible(); }, 5000)) return nullptr;
    return tab;
}

int rowOfCandidate(PhoneTabModel& tab, std::uint16_t port) {
    const auto& list = tab.candidateList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].key.port == port) return static_cast<int>(i);
    }
    return -1;
}

TEST(PhoneEndToEndLive, APhonePairsSeesStopsTunnelsAndIsRefusedOnceRemoved) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    testing::TemporaryFolder folder;
    testing::RealCompanion companion;
    companion.start();
    // The Companion's runtime folder is this session's: the application finds its socket there.
    testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", companion.runtime().string());
    // No system bus: nothing is advertised (the phone dials the port it is given).
    testing::PrivateHome home(folder);
    testing::KeyringDaemon keyring;
    if (auto why = keyring.start()) GTEST_SKIP() << "SKIPPED LOUDLY: " << *why;

    // What the phone will stop, and what the user will share.
    auto listener = testing::ListenerProcess::start({"--listen", "127.0.0.1"});
    testing::PythonHttpServer web;
    ASSERT_NE(web.port, 0);
    // Remote access off; plain TCP listeners listed, so the phone sees the listener.
    fs::create_directories(folder.path() / "home/.config/lanternfig");
    std::ofstream(folder.path() / "home/.config/lanternfig/settings.json")
        << R"({"listOptions": {"sort": "port", "showNonWeb": true, "showDesktopApps": true,
              "hiddenPorts": [], "hiddenProcessNames": []}})";

    ApplicationBus bus;
    ASSERT_EQ(bus.claim(), ApplicationBus::Claim::acquired) << bus.error().toStdString();
    AppStartup startup(bus);
    SyncController& sync = startup.sync();
    ASSERT_TRUE(waitFor([&] { return startup.model().hasScanned(); })) << "no pass finished";
    EXPECT_EQ(sync.state(), SyncController::State::off);
    EXPECT_FALSE(sync.listeningPort());

    // The user opens the settings window on its Phone tab and adds a phone.
    SettingsWindowCoordinator& window = startup.settingsWindow();
    PhoneTabModel* tab = openPhoneTab(window);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->detailPlaceholder(), "Not listening: sync starts when you add a phone.");
    tab->act(static_cast<int>(PhoneTab::Action::addPhone));
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "waiting"; })) << sync.status().message;
    EXPECT_TRUE(startup.model().settings().remoteAccessEnabled());
    ASSERT_TRUE(sync.listeningPort());

    // The phone dials and pairs: both ends show the same code.
    std::string said;
    auto phone = startPhoneProgram(*sync.listeningPort(), "Test phone");
    phone.send("pair");
    const std::string code = answer(phone, "code", said);
    ASSERT_EQ(code.rfind("code ", 0), 0u) << said;
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "verify"; })) << said;
    EXPECT_EQ("code " + tab->code().toStdString(), code);
    EXPECT_EQ(tab->pairingText().toStdString(), "Does " + iso("Test phone") + " show this code?");
    // Confirmed on the computer first, then on the phone: nothing is paired before both.
    tab->act(static_cast<int>(PhoneTab::Action::codesMatch));
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "waitingForPeer"; }));
    EXPECT_TRUE(sync.phones().empty());
    phone.send("yes");
    const std::string paired = answer(phone, "paired", said);
    EXPECT_EQ(paired, "paired " + sync.deviceID()) << said;
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "paired" && tab->phones().size() == 1; }));
    EXPECT_EQ(tab->pairingText().toStdString(), iso("Test phone") + " is paired.");
    EXPECT_EQ(tab->phoneList().front().name, iso("Test phone"));

    // The snapshot lists the listener and the web server.
    const auto listed = [&](std::uint16_t port) {
        phone.send("list");
        std::string lines;
        for (std::string line = nextLine(phone); line.rfind("end ", 0) != 0; line = nextLine(phone)) {
            lines += line + "\n";
            if (line.rfind("error ", 0) == 0 || line.rfind("(nothing", 0) == 0) break;
        }
        said += lines;
        return lines.find("server " + std::to_string(port) + " ") != std::string::npos;
    };
    ASSERT_TRUE(listed(listener.port())) << said;
    ASSERT_TRUE(listed(web.port)) << said;

    // A stop through the Companion.
    phone.send("stop " + std::to_string(listener.port()));
    const std::string result = answer(phone, "result", said);
    if (::geteuid() == 0) {
        EXPECT_EQ(result, "result refused This process is owned by root.") << said;
    } else {
        EXPECT_EQ(result.rfind("result terminated ", 0), 0u) << said;
        EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);
    }

    // The user shares the web server; the phone opens it through a tunnel.
    ASSERT_TRUE(waitFor([&] { return rowOfCandidate(*tab, web.port) >= 0; })) << "the web server is no candidate";
    tab->setShared(rowOfCandidate(*tab, web.port), true);
    std::string tunnel;
    // The phone asks once the new snapshot (with the share) reached it.
    for (int attempt = 0; attempt < 10 && tunnel.rfind("tunnel ", 0) != 0; ++attempt) {
        if (attempt) QTest::qWait(500);
        phone.send("tunnel " + std::to_string(web.port));
        tunnel = answer(phone, "tunnel", said);
    }
    ASSERT_EQ(tunnel.rfind("tunnel 127.0.0.1:", 0), 0u) << said;
    const auto localPort = static_cast<std::uint16_t>(std::stoi(tunnel.substr(tunnel.find(':') + 1)));
    const std::string page = fetch(localPort);
    EXPECT_EQ(page.rfind("HTTP/1.0 200", 0), 0u) << page.substr(0, 200);
    EXPECT_NE(page.find("Directory listing for /"), std::string::npos) << page.substr(0, 400);
    ASSERT_TRUE(waitFor([&] { return tab->tunnelList().size() == 1; }, 15000));
    EXPECT_EQ(tab->tunnelList().front().title, iso("Test phone") + " is viewing :" + std::to_string(web.port));
    // Counted: the fetch, and any probe of the phone program's local end by
    // this application's own scan (both run on this one machine).
    ASSERT_TRUE(waitFor([&] {
        const std::string& line = tab->tunnelList().front().statsLine;
        return !line.empty() && line.rfind("0 connections", 0) != 0 && line.find("Zero KB sent") == std::string::npos;
    }, 15000)) << tab->tunnelList().front().statsLine;

    // The user removes the phone from the tab: it is told, and refused after.
    tab->askToRemove(0);
    ASSERT_TRUE(tab->removing());
    EXPECT_EQ(tab->removalTitle().toStdString(), "Remove " + iso("Test phone") + "?");
    tab->confirmRemoval();
    EXPECT_EQ(answer(phone, "revoked-by-computer", said), "revoked-by-computer " + sync.deviceID()) << said;
    ASSERT_TRUE(waitFor([&] { return !tab->phoneList().front().active && tab->tunnelList().empty(); }, 15000));
    phone.send("stop " + std::to_string(web.port));
    EXPECT_EQ(answer(phone, "result", said), "error not paired") << said;
    // The tunnel went with the pairing.
    EXPECT_EQ(fetch(localPort).find("HTTP/1.0 200"), std::string::npos);

    phone.send("quit");
    EXPECT_EQ(phone.wait(), 0) << said;
    window.window()->close();
    QTest::qWait(50);
}

// The phone's next list, numbered above `after`: its sequence, or 0 when none came.
std::uint64_t listed(ChildProcess& phone, std::uint64_t after, std::string& said) {
    phone.send("list " + std::to_string(after));
    const std::string end = answer(phone, "end", said);
    if (end.rfind("end ", 0) != 0) return 0;
    return std::stoull(end.substr(4));
}

// Pairs the phone program through the controller as the user would: "Add
// phone…", the codes match on both ends.
void pairThroughTheController(SyncController& sync, ChildProcess& phone, std::string& said) {
    sync.startPairing();
    ASSERT_TRUE(waitFor([&] { return sync.pairing() == PairingPhase::waiting(); })) << sync.status().message;
    phone.send("pair");
    ASSERT_EQ(answer(phone, "code", said).rfind("code ", 0), 0u) << said;
    ASSERT_TRUE(waitFor([&] { return sync.pairing() && sync.pairing()->is<PairingPhase::Verify>(); })) << said;
    sync.confirmPairing(true);
    phone.send("yes");
    ASSERT_EQ(answer(phone, "paired", said), "paired " + sync.deviceID()) << said;
    ASSERT_TRUE(waitFor([&] { return sync.pairing() && sync.pairing()->is<PairingPhase::Paired>(); }));
    sync.dismissPairingResult();
}

// "Add phone…", and the phone program, started against the port sync then
// listens on, paired through the controller.
ChildProcess pairPhoneProgram(SyncController& sync, std::string& said) {
    sync.startPairing();
    EXPECT_TRUE(waitFor([&] { return sync.listeningPort().has_value(); })) << sync.status().message;
    ChildProcess phone = startPhoneProgram(sync.listeningPort().value_or(0), "Test phone");
    pairThroughTheController(sync, phone, said);
    return phone;
}

// The next launch of the real program: it listens at once, and the phone,
// dialling it there, lists after `lastSequence`; then both end.
void nextLaunchListsThePhone(ChildProcess& phone, std::uint64_t lastSequence, std::string& said) {
    auto app = testing::startApp();
    std::string transcript;
    const testing::StartedSync started = testing::waitForSync(app, transcript);
    ASSERT_NE(started.port, 0) << "not listening at launch:\n" << transcript;
    phone.send("connect 127.0.0.1 " + std::to_string(started.port));
    EXPECT_EQ(answer(phone, "dialling", said), "dialling 127.0.0.1:" + std::to_string(started.port));
    EXPECT_GT(listed(phone, lastSequence, said), lastSequence) << said << transcript;
    testing::stopApp(app);
    phone.send("quit");
    EXPECT_EQ(phone.wait(), 0) << said;
}

// The user removes the only phone (remote access goes off), pairs a phone
// again in the same run (the phone application set up anew: a new device),
// and quits. At the next launch the real program listens at once, and the
// phone, dialling it there, lists.
TEST(PhoneEndToEndLive, APhonePairedAgainAfterTheLastWasRemovedIsReachedAfterARestart) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    testing::TemporaryFolder folder;
    testing::PrivateSession session(folder);
    testing::KeyringDaemon keyring;
    if (auto why = keyring.start()) GTEST_SKIP() << "SKIPPED LOUDLY: " << *why;

    std::string said;
    std::optional<ChildProcess> phone;
    std::uint64_t lastSequence = 0;
    {
        ApplicationBus bus;
        ASSERT_EQ(bus.claim(), ApplicationBus::Claim::acquired) << bus.error().toStdString();
        AppStartup startup(bus);
        SyncController& sync = startup.sync();
        const SettingsStore& settings = startup.model().settings();
        auto first = pairPhoneProgram(sync, said);
        const std::uint16_t port = sync.listeningPort().value_or(0);
        ASSERT_TRUE(waitFor([&] { return sync.phones().size() == 1; }));

        sync.revoke(sync.phones().front().info.id);
        EXPECT_EQ(answer(first, "revoked-by-computer", said), "revoked-by-computer " + sync.deviceID()) << said;
        ASSERT_TRUE(waitFor([&] { return !settings.remoteAccessEnabled(); })) << "the last phone went";
        first.send("quit");
        EXPECT_EQ(first.wait(), 0) << said;

        phone.emplace(startPhoneProgram(port, "Test phone"));
        pairThroughTheController(sync, *phone, said);
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(sync.phones().begin(), sync.phones().end(),
                               [](const TrustedDevice& device) { return device.isActive(); });
        }));
        EXPECT_TRUE(settings.remoteAccessEnabled());
        lastSequence = listed(*phone, 0, said);
        ASSERT_NE(lastSequence, 0u) << said;
    }

    nextLaunchListsThePhone(*phone, lastSequence, said);
}

// Locks the default keyring collection, as the user's screen lock or a
// session without login unlock leaves it.
bool lockDefaultKeyring() {
    GObjectHandle<SecretService> proxy(secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr));
    if (!proxy) return false;
    GObjectHandle<SecretCollection> collection(secret_collection_for_alias_sync(
        proxy.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
    if (!collection) return false;
    GList objects{collection.get(), nullptr, nullptr};
    return secret_service_lock_sync(proxy.get(), &objects, nullptr, nullptr, nullptr) == 1;
}

// What a stranger on the same network can do to pairing, and a keyring
// that will not keep the pair key: a device that commits and goes silent
// frees the window within ten seconds and the real phone pairs in it; a
// device under the paired phone's name is said to be another device; and
// with the keyring locked a pairing ends on both sides with the keyring's
// sentence, leaving no trust record.
TEST(PhoneEndToEndLive, StrangersBlockNothingPoseAsNoOneAndALockedKeyringPairsNothing) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    testing::TemporaryFolder folder;
    testing::PrivateSession session(folder);
    testing::KeyringDaemon keyring;
    if (auto why = keyring.start()) GTEST_SKIP() << "SKIPPED LOUDLY: " << *why;

    ApplicationBus bus;
    ASSERT_EQ(bus.claim(), ApplicationBus::Claim::acquired) << bus.error().toStdString();
    AppStartup startup(bus);
    SyncController& sync = startup.sync();
    SettingsWindowCoordinator& window = startup.settingsWindow();
    PhoneTabModel* tab = openPhoneTab(window);
    ASSERT_TRUE(tab);
    tab->act(static_cast<int>(PhoneTab::Action::addPhone));
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "waiting"; })) << sync.status().message;
    const std::uint16_t port = *sync.listeningPort();

    // A stranger commits and goes silent, holding its connection open.
    testing::SyncTestLoop loop;
    testing::HostTestClock clock;
    clock.seconds->store(Timestamp::now().secondsSince1970);
    std::shared_ptr<LocalTransport> strangerLink;
    testing::ScriptedPhone stranger(
        loop,
        [&](const std::string& id) -> std::shared_ptr<SyncTransport> {
            strangerLink = LocalTransport::make(loop.executor(), id, LocalTransport::Role::phone(), {}, nullptr);
            strangerLink->start();
            strangerLink->connect("127.0.0.1", port);
            return strangerLink;
        },
        "Eve's phone", clock);
    stranger.macID = sync.deviceID();
    stranger.commit();
    const auto committed = std::chrono::steady_clock::now();
    stranger.receive(SyncEnvelope::Kind::pairOffer);
    ASSERT_TRUE(waitFor([&] { return tab->pairingCaption() == "Another device tried to pair and stopped."; }, 15000))
        << tab->pairingCaption().toStdString();
    const auto held = std::chrono::steady_clock::now() - committed;
    EXPECT_LE(held, std::chrono::seconds(12)) << "the window was held too long";
    EXPECT_EQ(tab->phase(), "waiting");

    // The real phone pairs in the same window.
    std::string said;
    auto phone = startPhoneProgram(port, "Test phone");
    phone.send("pair");
    ASSERT_EQ(answer(phone, "code", said).rfind("code ", 0), 0u) << said;
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "verify"; })) << said;
    EXPECT_TRUE(tab->pairingNotice().isEmpty());
    tab->act(static_cast<int>(PhoneTab::Action::codesMatch));
    phone.send("yes");
    ASSERT_EQ(answer(phone, "paired", said), "paired " + sync.deviceID()) << said;
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "paired" && tab->phones().size() == 1; }));
    tab->act(static_cast<int>(PhoneTab::Action::done));

    // Another device under the same name is said to be another one.
    tab->act(static_cast<int>(PhoneTab::Action::addPhone));
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "waiting"; }));
    auto namesake = startPhoneProgram(port, "Test phone");
    namesake.send("pair");
    ASSERT_EQ(answer(namesake, "code", said).rfind("code ", 0), 0u) << said;
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "verify"; })) << said;
    EXPECT_EQ(tab->pairingNotice().toStdString(), "This is not the phone you paired as " + iso("Test phone") +
                                                      ": it is a different device with the same name.");
    tab->act(static_cast<int>(PhoneTab::Action::codesDiffer));
    namesake.send("no");
    EXPECT_EQ(answer(namesake, "rejected", said).rfind("rejected ", 0), 0u) << said;
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "rejected"; }));

    // The keyring locks: a new phone's pairing ends on both sides, and is kept nowhere.
    ASSERT_TRUE(lockDefaultKeyring());
    tab->act(static_cast<int>(PhoneTab::Action::tryAgain));
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "waiting"; }));
    auto third = startPhoneProgram(port, "Other phone");
    third.send("pair");
    ASSERT_EQ(answer(third, "code", said).rfind("code ", 0), 0u) << said;
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "verify"; })) << said;
    third.send("yes");
    tab->act(static_cast<int>(PhoneTab::Action::codesMatch));
    EXPECT_EQ(answer(third, "rejected", said),
              "rejected The computer couldn't store the pairing key in its keyring. Nothing was paired; check the "
              "computer, then try again.")
        << said;
    ASSERT_TRUE(waitFor([&] { return tab->phase() == "rejected"; }));
    EXPECT_EQ(tab->pairingText().toStdString(),
              iso("Couldn't store the pairing key: the keyring is locked. Unlock it, then try again."));
    EXPECT_EQ(tab->pairingCaption(), "Nothing was paired.");
    const auto trusted =
        FileTrustStore(folder.path() / "home/.local/share/lanternfig/trusted-devices.json").all();
    ASSERT_EQ(trusted.size(), 1u);
    EXPECT_EQ(trusted.front().info.name, "Test phone");
    EXPECT_EQ(tab->phones().size(), 1);

    for (ChildProcess* program : {&phone, &namesake, &third}) {
        program->send("quit");
        EXPECT_EQ(program->wait(), 0) << said;
    }
    strangerLink->stop();
    window.window()->close();
    QTest::qWait(50);
}

// Remote access on and a phone paired, the keyring locked at launch (sync
// retries), the Phone tab open and reading the trust file each second, when
// the file is damaged for a moment (a tool writing it): remote access stays
// on, in the settings file too, and the tab says so once. Once the keyring
// is unlocked, the next launch of the real program listens, and the phone lists.
TEST(PhoneEndToEndLive, ATrustFileDamagedForAMomentLeavesRemoteAccessOnForTheNextLaunch) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    testing::TemporaryFolder folder;
    testing::PrivateSession session(folder);
    std::optional<testing::KeyringDaemon> keyring(std::in_place);
    if (auto why = keyring->start()) GTEST_SKIP() << "SKIPPED LOUDLY: " << *why;
    const fs::path trustFile = folder.path() / "home/.local/share/lanternfig/trusted-devices.json";
    const auto text = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    std::string said;
    std::optional<ChildProcess> phone;
    std::uint64_t lastSequence = 0;
    {
        ApplicationBus bus;
        ASSERT_EQ(bus.claim(), ApplicationBus::Claim::acquired) << bus.error().toStdString();
        AppStartup startup(bus);
        SyncController& sync = startup.sync();
        phone.emplace(pairPhoneProgram(sync, said));
        lastSequence = listed(*phone, 0, said);
        ASSERT_NE(lastSequence, 0u) << said;
    }

    ASSERT_TRUE(lockDefaultKeyring());
    {
        ApplicationBus bus;
        ASSERT_EQ(bus.claim(), ApplicationBus::Claim::acquired) << bus.error().toStdString();
        AppStartup startup(bus);
        SyncController& sync = startup.sync();
        const SettingsStore& settings = startup.model().settings();
        ASSERT_TRUE(waitFor([&] { return sync.state() == SyncController::State::failed; })) << sync.status().message;
        SettingsWindowCoordinator& window = startup.settingsWindow();
        PhoneTabModel* tab = openPhoneTab(window);
        ASSERT_TRUE(tab);
        ASSERT_TRUE(waitFor([&] { return tab->phones().size() == 1; }));

        const std::string saved = text(trustFile);
        std::ofstream(trustFile, std::ios::trunc) << R"([{"info":{"id":)";
        const auto toldUnreadable = [&] {
            const QStringList lines = tab->detailLines();
            return std::count_if(lines.begin(), lines.end(), [](const QString& line) {
                return line.startsWith("the paired phones could not be read");
            });
        };
        ASSERT_TRUE(waitFor([&] { return toldUnreadable() > 0 || !settings.remoteAccessEnabled(); }));
        QTest::qWait(2500);
        std::ofstream(trustFile, std::ios::trunc) << saved;
        QTest::qWait(1500);
        EXPECT_TRUE(settings.remoteAccessEnabled());
        EXPECT_EQ(toldUnreadable(), 1);
        EXPECT_EQ(tab->phones().size(), 1);
        window.window()->close();
        QTest::qWait(50);
    }
    const std::string settingsText = text(folder.path() / "home/.config/lanternfig/settings.json");
    ASSERT_TRUE(Json::parse(settingsText, nullptr, false).value("remoteAccessEnabled", false)) << settingsText;

    // The keyring unlocked (its daemon started again unlocks it), and the next launch of the real program.
    keyring.reset();
    keyring.emplace();
    ASSERT_FALSE(keyring->start());
    nextLaunchListsThePhone(*phone, lastSequence, said);
}

}  // namespace
}  // namespace lanternfig
