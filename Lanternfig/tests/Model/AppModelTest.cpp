#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "Model/PollTestDoubles.h"
#include "Model/StandardScan.h"
#include "Notifications/RecordingNotifier.h"
#include "Settings/SettingsStore.h"
#include "Stopping/KillCoordinator.h"
#include "testing/ProbeFixtures.h"
#include "testing/TemporaryFolder.h"
#include "testing/Servers.h"
#include "Widget/WidgetPublisher.h"

using namespace lanternfig;
using namespace lanternfig::testing;

namespace {

class PollLoop : public ::testing::Test {
protected:
    void build(Json settings = Json::object(), bool powerSaver = false,
               CompanionAvailability companion = CompanionAvailability::notInstalled()) {
        model.reset();
        sync = RecordingSync{};
        scheduler = std::make_shared<ManualScheduler>();
        notifier = std::make_shared<RecordingNotifier>();
        this->companion = std::make_shared<FixedCompanion>(companion);
        AppModel::Steps steps;
        steps.scanner = [this](Timestamp) { return scanner.scan(); };
        steps.enrich = enrich;
        steps.clock = [this] { return clock.now(); };
        steps.scheduler = scheduler;
        steps.isPowerSaver = [powerSaver] { return powerSaver; };
        model = std::make_unique<AppModel>(
            std::make_unique<SettingsStore>(std::make_unique<MemorySettingsBackend>(std::move(settings))), notifier,
            this->companion, steps);
        model->setSync(&sync);
        model->setSourceName("testhost");
    }

    void publishTo(const std::filesystem::path& folder) {
        model->setWidgets(std::make_shared<WidgetPublisher>(WidgetStore(folder / WidgetStore::fileName),
                                                            WidgetPublisher::applicationHeartbeat,
                                                            [this] { return clock.now(); }));
    }

    // Waits for the pass in progress (it scans on the worker thread).
    void finishPass() {
        QSignalSpy finished(model.get(), &AppModel::passFinished);
        ASSERT_TRUE(finished.wait(10000)) << "the pass did not finish";
    }

    // Starts the loop on a first scan of `servers` and lets that pass finish.
    void startWith(std::vector<Server> servers) {
        scanner.push(std::move(servers));
        model->start();
        finishPass();
    }

    // Asks to stop `server` and waits for the Companion's status to move the flow on.
    KillCoordinator& askToStop(const Server& server) {
        KillCoordinator& coordinator = model->kill();
        coordinator.request(server, PanelSurface::popover);
        QSignalSpy phases(&coordinator, &KillCoordinator::phaseChanged);
        EXPECT_TRUE(phases.wait(10000)) << "the status never came";
        return coordinator;
    }

    // Lets the widget write, which runs on the worker thread after the pass.
    void finishPublishing() {
        QSignalSpy published(model.get(), &AppModel::widgetsPublished);
        ASSERT_TRUE(published.wait(10000)) << "nothing was published";
    }

    ManualClock clock;
    ScriptedScanner scanner;
    // What build() gives the model: the scanned servers as they are, unless a test sets its own.
    AppModel::Enricher enrich = [](std::vector<Server> servers, Timestamp, std::chrono::steady_clock::duration) {
        return servers;
    };
    RecordingSync sync;
    std::shared_ptr<ManualScheduler> scheduler;
    std::shared_ptr<RecordingNotifier> notifier;
    std::shared_ptr<FixedCompanion> companion;
    std::unique_ptr<AppModel> model;
};

}  // namespace

TEST_F(PollLoop, FirstPassRunsAtOnceAndStartingTwiceStartsOneLoop) {
    build();
    scanner.push(std::vector<Server>{makeServer(3000, 100)});
    EXPECT_FALSE(model->hasScanned());
    model->start();
    model->start();
    finishPass();
    EXPECT_EQ(scanner.scans(), 1);
    EXPECT_TRUE(model->hasScanned());
    ASSERT_EQ(model->servers().size(), 1u);
    EXPECT_EQ(model->lastScan(), clock.now());
    ASSERT_EQ(scheduler->delays, std::vector<double>{3});

    // The baseline pass asks for no notification; the next one does.
    scanner.push(std::vector<Server>{});
    scheduler->fireNext();
    finishPass();
    EXPECT_EQ(scanner.scans(), 2);
    EXPECT_TRUE(model->servers().empty());
    EXPECT_EQ(notifier->posted().size(), 1u);
    EXPECT_EQ(scheduler->pending.size(), 1u);
}

TEST_F(PollLoop, DelayFollowsTheIntervalAndPowerSaving) {
    struct Case {
        double interval;
        bool powerSaver;
        double delay;
    };
    const Case cases[] = {
        {3, false, 3},   {3, true, 10}, {5, true, 15}, {30, false, 30},
        {30, true, 90},  {1, true, 10}, {0.2, false, 1},
        {std::numeric_limits<double>::quiet_NaN(), false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + (c.powerSaver ? " power saver" : ""));
        EXPECT_EQ(AppModel::pollDelay(c.interval, c.powerSaver), c.delay);
    }
    // The loop reads the interval after each pass, and a new interval
    // replaces the pause already waiting at once.
    build({{"pollInterval", 5}}, /*powerSaver=*/true);
    model->start();
    finishPass();
    model->settings().setPollInterval(4);
    EXPECT_EQ(scheduler->delays, (std::vector<double>{15, 12}));
    scheduler->fireNext();  // the pause of the old interval: stale, no pass
    EXPECT_EQ(scanner.scans(), 1);
    scheduler->fireNext();
    finishPass();
    EXPECT_EQ(scanner.scans(), 2);
    EXPECT_EQ(scheduler->delays, (std::vector<double>{15, 12, 12}));
}

// A stopped port stays quiet: the stopped server's row leaves at once, and
// anything else that leaves the port (another process that listened on it
// too) is no news for 30 s.
TEST_F(PollLoop, AStoppedPortStaysQuietForThirtySeconds) {
    struct Case {
        double elapsed;
        bool notified;
    };
    for (const Case c : {Case{29, false}, Case{29.999, false}, Case{30, true}, Case{45, true}}) {
        SCOPED_TRACE(c.elapsed);
        build();
        Server server = makeServer(3000, 100), sibling = makeServer(3000, 101);
        scanner.push(std::vector<Server>{server, sibling});
        model->start();
        finishPass();

        // Stopped now; the pass that finds the other one gone runs `elapsed` later.
        scanner.hold();
        model->noteStopped(server);
        ASSERT_TRUE(scanner.waitUntilScanning());
        clock.advance(c.elapsed);
        scanner.push(std::vector<Server>{});
        scanner.release();
        finishPass();
        EXPECT_TRUE(model->servers().empty());
        EXPECT_EQ(!notifier->posted().empty(), c.notified);
    }
}

// The Companion answers a stop only after it has watched the port for a
// while; a pass in that time finds the server gone before the answer came.
// The user's own stop is no news, whether it went politely or by force.
TEST_F(PollLoop, AStopOnItsWayKeepsItsPortQuiet) {
    const CompanionAvailability available = CompanionAvailability::available({"1.0.0", 1, 77, 12.5});
    CompanionKillResult stillRunning, terminated;
    stillRunning.outcome = CompanionKillResult::Outcome::stillRunning;
    terminated.outcome = CompanionKillResult::Outcome::terminated;
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "polite");
        build({{"notificationSettings", toJson(NotificationSettings{true, true, true, true})}}, false, available);
        companion->holdKills = true;
        Server server = makeServer(3000, 100);
        startWith({server});
        KillCoordinator& coordinator = askToStop(server);
        ASSERT_EQ(coordinator.phase().kind, KillCoordinator::Phase::Kind::confirming);
        coordinator.confirm(false);
        if (forced) {
            companion->answerHeldKill(stillRunning);
            ASSERT_EQ(coordinator.phase().kind, KillCoordinator::Phase::Kind::askForce);
            coordinator.confirm(true);
        }

        scanner.push(std::vector<Server>{});
        model->refresh();
        finishPass();
        EXPECT_TRUE(model->servers().empty());
        EXPECT_TRUE(notifier->posted().empty()) << notifier->posted().front().title;

        // The answer counts the port as stopped and asks for a pass of its own.
        companion->answerHeldKill(terminated);
        EXPECT_EQ(coordinator.phase().kind, KillCoordinator::Phase::Kind::finished);
        finishPass();
        EXPECT_TRUE(notifier->posted().empty());
        EXPECT_TRUE(coordinator.portsBeingStopped().empty());
    }
}

// A paired phone's stop is the user's own too: from the moment it is sent
// until 30 s after it ended the server, even when a pass finds the server
// gone before the answer. A stop that did not end it keeps nothing quiet.
TEST_F(PollLoop, APhoneStopKeepsItsPortQuietUntilItsAnswer) {
    const CompanionAvailability available = CompanionAvailability::available({"1.0.0", 1, 77, 12.5});
    auto answerOf = [](CompanionKillResult::Outcome outcome) {
        CompanionKillResult result;
        result.outcome = outcome;
        return CompanionKillAnswer(result);
    };
    struct Case {
        const char* what;
        CompanionKillAnswer answer;
        bool endedIt;
    };
    const Case cases[] = {
        {"terminated", answerOf(CompanionKillResult::Outcome::terminated), true},
        {"came back", answerOf(CompanionKillResult::Outcome::respawned), true},
        {"still running", answerOf(CompanionKillResult::Outcome::stillRunning), false},
        {"timed out", CompanionFailure::timedOut(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({{"notificationSettings", toJson(NotificationSettings{false, true, false, true})}}, false, available);
        companion->holdKills = true;
        Server server = makeServer(3000, 100), other = makeServer(4000, 101);
        startWith({server, other});

        QObject phone;
        std::vector<CompanionKillAnswer> heard;
        model->companionClient()->kill(server.id, false, &phone,
                                        [&heard](const CompanionKillAnswer& answer) { heard.push_back(answer); });
        ASSERT_EQ(companion->heldKills.size(), 1u) << "the stop reached the Companion";

        // Gone before the Companion answered: no news.
        scanner.push(std::vector<Server>{other});
        model->refresh();
        finishPass();
        EXPECT_TRUE(notifier->posted().empty()) << notifier->posted().front().title;

        companion->answerHeldKill(c.answer);
        EXPECT_EQ(heard, std::vector{c.answer}) << "the phone hears its answer";
        // The phone sync reports the stop after its answer; the server is no longer listed.
        sync.onRemoteStop(server.id);
        if (model->isRunningPass()) finishPass();

        // It comes back and goes again: quiet only while the user's stop counts.
        scanner.push(std::vector<Server>{server, other});
        model->refresh();
        finishPass();
        clock.advance(5);
        scanner.push(std::vector<Server>{other});
        model->refresh();
        finishPass();
        EXPECT_EQ(notifier->posted().size(), c.endedIt ? 0u : 1u);
    }
}

// A server its supervisor brings back after the user stopped it is not
// "stopped": when the next scan finds the new process in the old one's
// place, it is told as the stopped server coming back, or not at all.
TEST_F(PollLoop, AStoppedServerItsSupervisorBringsBackIsNotToldAsStopped) {
    const CompanionAvailability available = CompanionAvailability::available({"1.0.0", 1, 77, 12.5});
    CompanionKillResult cameBack;
    cameBack.outcome = CompanionKillResult::Outcome::respawned;
    struct Case {
        NotificationSettings settings;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {{true, true, true, true}, {"Restarted on :3000"}},
        {{true, true, false, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.respawned);
        build({{"notificationSettings", toJson(c.settings)}}, false, available);
        companion->holdKills = true;
        Server first = makeServer(3000, 100), second = makeServer(3000, 101);
        startWith({first});
        KillCoordinator& coordinator = askToStop(first);
        ASSERT_EQ(coordinator.phase().kind, KillCoordinator::Phase::Kind::confirming);
        coordinator.confirm(false);

        scanner.push(std::vector<Server>{second});
        companion->answerHeldKill(cameBack);
        EXPECT_EQ(coordinator.phase().kind, KillCoordinator::Phase::Kind::finished);
        // The answer asks for a pass of its own.
        ASSERT_TRUE(model->isRunningPass());
        finishPass();
        ASSERT_EQ(model->servers().size(), 1u);
        EXPECT_EQ(model->servers()[0].process.pid, 101);
        std::vector<std::string> titles;
        for (const auto& request : notifier->posted()) titles.push_back(request.title);
        EXPECT_EQ(titles, c.titles);
    }
}

namespace {

std::set<std::string> idsOf(const std::vector<Server>& servers) {
    std::set<std::string> ids;
    for (const Server& server : servers) ids.insert(server.id);
    return ids;
}

}  // namespace

// When a stop ends with its server gone, the row leaves at once, as the card
// says the port is free: a pass that began before, and waits (for its scan,
// or for the probes of listeners that accept and never answer), neither
// holds the row up nor brings it back when it ends; the pass the stop asked
// for finds it gone. The user's own stop is no news.
TEST_F(PollLoop, AStoppedServersRowLeavesWhenTheStopEndsNotWithTheNextPass) {
    const CompanionAvailability available = CompanionAvailability::available({"1.0.0", 1, 77, 12.5});
    auto answerOf = [](CompanionKillResult::Outcome outcome) {
        CompanionKillResult result;
        result.outcome = outcome;
        return result;
    };
    ScriptedListener silentA(ScriptedListener::Mode::silent), silentB(ScriptedListener::Mode::silent),
        silentC(ScriptedListener::Mode::silent);
    const Server server = makeServer(silentA.port(), 100), other = makeServer(silentB.port(), 101),
                 quiet = makeServer(silentC.port(), 102);
    struct Case {
        const char* what;
        CompanionKillResult::Outcome outcome;
        // The pass under way waits for its scan (held), else for real probes.
        bool holdScan;
    };
    const Case cases[] = {
        {"terminated, a scan under way", CompanionKillResult::Outcome::terminated, true},
        {"terminated, probes of silent listeners pending", CompanionKillResult::Outcome::terminated, false},
        {"it came back as a new process", CompanionKillResult::Outcome::respawned, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enrich = AppModel::Enricher([](std::vector<Server> servers, Timestamp, std::chrono::steady_clock::duration) {
            return servers;
        });
        if (!c.holdScan) enrich = StandardScan::enricher();
        // Listed whatever their probes make of them.
        build({{"notificationSettings", toJson(NotificationSettings{true, true, true, true})},
               {"listOptions", Json::parse(R"({"sort": "port", "showNonWeb": true, "showDesktopApps": true,
                                              "hiddenPorts": [], "hiddenProcessNames": []})")},
               {"pollInterval", 1}},
              false, available);
        companion->holdKills = true;
        scanner.push(std::vector<Server>{server, other});
        model->start();
        finishPass();
        KillCoordinator& coordinator = askToStop(server);
        ASSERT_EQ(coordinator.phase().kind, KillCoordinator::Phase::Kind::confirming);
        coordinator.confirm(false);

        // A pass begins while the stop is on its way; its scan still sees the server.
        if (c.holdScan) scanner.hold();
        scanner.push(std::vector<Server>{server, other, quiet});
        scanner.push(std::vector<Server>{other, quiet});
        model->refresh();
        if (c.holdScan) {
            ASSERT_TRUE(scanner.waitUntilScanning());
        }

        companion->answerHeldKill(answerOf(c.outcome));
        ASSERT_EQ(coordinator.phase().kind, KillCoordinator::Phase::Kind::finished);
        ASSERT_TRUE(model->isRunningPass());
        EXPECT_EQ(idsOf(model->servers()), std::set{other.id}) << "the row waits for the pass";
        EXPECT_EQ(idsOf(model->recentlyGone()), std::set{server.id});

        if (c.holdScan) scanner.release();
        finishPass();
        EXPECT_EQ(idsOf(model->servers()), (std::set{other.id, quiet.id})) << "the older scan brought it back";
        finishPass();
        EXPECT_EQ(idsOf(model->servers()), (std::set{other.id, quiet.id}));
        EXPECT_EQ(idsOf(model->recentlyGone()), std::set{server.id});
        std::vector<std::string> titles;
        for (const auto& request : notifier->posted()) titles.push_back(request.title);
        EXPECT_EQ(titles, std::vector<std::string>{"New server on :" + std::to_string(quiet.endpoint.port)});
    }
}

// The command-line tool stops through the Companion alone. A pass that finds
// a server gone asks the Companion which stops it made lately, and a server
// one of our programs stopped is the user's own: no "stopped" notification,
// and its port stays quiet as after a stop from the panel.
TEST_F(PollLoop, AServerStoppedThroughTheCompanionByAnotherProgramIsNotToldAsStopped) {
    Server stopped = makeServer(3000, 100), other = makeServer(4000, 101);
    auto namingStops = [](std::vector<std::string> ids) {
        return CompanionAvailability::available({"1.0.0", 1, 77, 12.5, std::move(ids)});
    };
    struct Case {
        const char* what;
        CompanionAvailability companion;
        std::vector<std::string> titles;
    } cases[] = {
        {"the Companion stopped it", namingStops({stopped.id}), {}},
        {"the Companion stopped another", namingStops({"ffffffffffffffff"}), {"Server stopped on :3000"}},
        {"an older Companion that names no stops", namingStops({}), {"Server stopped on :3000"}},
        {"no Companion", CompanionAvailability::notInstalled(), {"Server stopped on :3000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build(Json::object(), false, c.companion);
        startWith({stopped, other});
        const int asked = companion->statusRequests;

        // Nothing left: nothing to ask.
        scanner.push(std::vector<Server>{stopped, other});
        model->refresh();
        finishPass();
        EXPECT_EQ(companion->statusRequests, asked);

        scanner.push(std::vector<Server>{other});
        model->refresh();
        finishPass();
        EXPECT_EQ(companion->statusRequests, asked + 1);
        ASSERT_EQ(model->servers().size(), 1u);
        std::vector<std::string> titles;
        for (const auto& request : notifier->posted()) titles.push_back(request.title);
        EXPECT_EQ(titles, c.titles);
    }
}

// A card that waits for the user about a server that left the list (stopped
// from the command line, say) goes with it; a report of a stop stays.
TEST_F(PollLoop, ACardAboutAServerThatLeftGoesWithIt) {
    Server server = makeServer(3000, 100), other = makeServer(4000, 101);
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "still there");
        build();  // no Companion: the flow ends on its card
        startWith({server, other});
        KillCoordinator& coordinator = askToStop(server);
        ASSERT_EQ(coordinator.phase(), KillCoordinator::Phase::needsCompanion(true));

        scanner.push(missing ? std::vector<Server>{other} : std::vector<Server>{server, other});
        model->refresh();
        finishPass();
        EXPECT_EQ(coordinator.phase().kind, missing ? KillCoordinator::Phase::Kind::idle
                                                    : KillCoordinator::Phase::Kind::needsCompanion);
        EXPECT_EQ(coordinator.target().has_value(), !missing);
    }
}

TEST_F(PollLoop, AFailedScanKeepsTheListAndPublishesNothing) {
    TemporaryFolder folder;
    build();
    publishTo(folder.path());
    scanner.push(std::vector<Server>{makeServer(3000, 100)});
    model->start();
    finishPass();
    finishPublishing();
    ASSERT_EQ(sync.published.size(), 1u);

    QSignalSpy published(model.get(), &AppModel::widgetsPublished);
    QSignalSpy servers(model.get(), &AppModel::serversChanged);
    clock.advance(3);
    scanner.push(std::nullopt);
    scheduler->fireNext();
    finishPass();
    EXPECT_EQ(model->scanError(), std::optional<std::string>("Couldn't read the list of listening ports."));
    EXPECT_EQ(model->servers().size(), 1u);
    EXPECT_EQ(servers.count(), 0);
    EXPECT_EQ(model->lastScan(), clock.now());
    EXPECT_TRUE(model->hasScanned());
    EXPECT_EQ(sync.published.size(), 1u);
    EXPECT_EQ(scheduler->pending.size(), 1u) << "the loop goes on after a failure";

    scanner.push(std::vector<Server>{makeServer(3000, 100), makeServer(4000, 101)});
    scheduler->fireNext();
    finishPass();
    EXPECT_FALSE(model->scanError().has_value());
    EXPECT_EQ(model->servers().size(), 2u);
    EXPECT_EQ(published.count(), 0) << "the failed pass published";
    finishPublishing();
    EXPECT_EQ(sync.published.size(), 2u);
}

// A pass asked for while one runs waits for it and runs once; the list shown
// at the end is the newer scan's.
TEST_F(PollLoop, PassesNeverOverlap) {
    build();
    scanner.push(std::vector<Server>{makeServer(3000, 100)});
    scanner.push(std::vector<Server>{makeServer(3000, 100), makeServer(4000, 101)});
    scanner.hold();
    model->start();
    ASSERT_TRUE(scanner.waitUntilScanning());
    model->refresh();
    model->panelShown();
    model->refresh();
    EXPECT_EQ(scanner.scans(), 1);
    scanner.release();
    finishPass();
    finishPass();
    EXPECT_EQ(scanner.scans(), 2);
    EXPECT_EQ(model->servers().size(), 2u);
    // One tick scheduled, after the last pass.
    EXPECT_EQ(scheduler->pending.size(), 1u);
    // A pass asked for between ticks makes the waiting tick stale.
    model->refresh();
    finishPass();
    scheduler->fireNext();
    EXPECT_FALSE(model->isRunningPass());
    EXPECT_EQ(scanner.scans(), 3);
}

TEST_F(PollLoop, TheWidgetShowsTheFinishTimeOfThePassThatMadeItsRows) {
    TemporaryFolder folder;
    build({}, false, CompanionAvailability::available({"1.0.0", 1, 42, 10}));
    publishTo(folder.path());
    // Each scan takes two seconds.
    scanner.duringScan = [this] { clock.advance(2); };
    scanner.push(std::vector<Server>{makeServer(3000, 100)});
    scanner.push(std::vector<Server>{makeServer(4000, 101)});
    model->start();
    finishPass();
    finishPublishing();
    WidgetData first = WidgetStore(folder.path() / WidgetStore::fileName).read();
    ASSERT_EQ(first.sources.size(), 1u);
    EXPECT_EQ(first.sources[0].id, "local");
    EXPECT_EQ(first.sources[0].name, "testhost");
    EXPECT_EQ(first.sources[0].updatedAt, *model->lastScan());
    EXPECT_EQ(first.sources[0].servers.at(0).port, 3000);
    EXPECT_TRUE(first.sources[0].canStop);

    clock.advance(60);
    scheduler->fireNext();
    finishPass();
    finishPublishing();
    WidgetData second = WidgetStore(folder.path() / WidgetStore::fileName).read();
    EXPECT_EQ(second.sources[0].updatedAt, *model->lastScan());
    EXPECT_EQ(second.sources[0].servers.at(0).port, 4000);
}

TEST_F(PollLoop, CanStopFollowsTheCompanion) {
    struct Case {
        const char* name;
        CompanionAvailability answer;
        bool canStop;
    };
    const Case cases[] = {
        {"available", CompanionAvailability::available({"1.0.0", 1, 42, 10}), true},
        {"refused", CompanionAvailability::refused("no"), false},
        {"unreachable", CompanionAvailability::unreachable("timed out"), false},
        {"not installed", CompanionAvailability::notInstalled(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build({}, false, c.answer);
        model->start();
        finishPass();
        EXPECT_EQ(model->companion(), c.answer);
        EXPECT_EQ(model->canStop(), c.canStop);
        ASSERT_FALSE(sync.published.empty());
        EXPECT_EQ(sync.published.back().second, c.canStop);
    }
}

// The Companion is asked at start-up and when a panel shows, and on every
// pass only while the phone sync's host runs.
TEST_F(PollLoop, CompanionStatusIsAskedAtStartPanelAndWhileSyncRuns) {
    build();
    model->start();
    finishPass();
    EXPECT_EQ(companion->statusRequests, 1);
    scheduler->fireNext();
    finishPass();
    EXPECT_EQ(companion->statusRequests, 1);
    model->panelShown();
    finishPass();
    EXPECT_EQ(companion->statusRequests, 2);

    sync.start();
    scheduler->fireLatest();
    finishPass();
    EXPECT_EQ(companion->statusRequests, 3);
}

// Whether a phone is paired the sync decides itself (SyncControllerTest).
TEST_F(PollLoop, RemoteAccessStartsTheSyncHostAtLaunch) {
    build({{"remoteAccessEnabled", true}});
    model->start();
    model->start();
    EXPECT_EQ(sync.launchStarts, 1);
    EXPECT_EQ(sync.launchesWithoutRemoteAccess, 0);
    finishPass();
    build();
    model->start();
    EXPECT_EQ(sync.launchStarts, 0);
    EXPECT_EQ(sync.launchesWithoutRemoteAccess, 1);
    finishPass();
}

TEST_F(PollLoop, ListOptionsApplyWithoutAScan) {
    build();
    scanner.push(std::vector<Server>{makeServer(3000, 100), makeServer(4000, 101)});
    model->start();
    finishPass();
    QSignalSpy servers(model.get(), &AppModel::serversChanged);
    model->reapplyListOptions();
    EXPECT_EQ(servers.count(), 0);

    model->settings().hidePort(3000);
    model->reapplyListOptions();
    ASSERT_EQ(model->servers().size(), 1u);
    EXPECT_EQ(model->servers()[0].endpoint.port, 4000);
    EXPECT_EQ(model->hiddenCount(), 1);
    EXPECT_EQ(model->lastOptions(), model->settings().listOptions());
    EXPECT_EQ(scanner.scans(), 1);
    EXPECT_FALSE(model->isRunningPass());
}

TEST_F(PollLoop, APhoneStopOfAnUnknownServerDoesNothing) {
    build();
    Server server = makeServer(3000, 100);
    scanner.push(std::vector<Server>{server});
    model->start();
    finishPass();
    sync.onRemoteStop("0123456789abcdef");
    EXPECT_FALSE(model->isRunningPass());
    sync.onRemoteStop(server.id);
    EXPECT_TRUE(model->isRunningPass());
    finishPass();
    EXPECT_EQ(scanner.scans(), 2);
}
