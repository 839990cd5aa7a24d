// The stop flow end to end: the coordinator and the client against the real
// lanternfig-companion and a listener this test started. Root's processes
// are protected, so as root the flow ends before the Companion is asked;
// scripts/test-unprivileged.sh runs these tests again as an unprivileged
// user, where the stops go through.
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "Discovery/Discovery.h"
#include "EventLoop.h"
#include "PhasePrinting.h"
#include "Model/AppModel.h"
#include "Model/LiveModel.h"
#include "Notifications/RecordingNotifier.h"
#include "Settings/SettingsStore.h"
#include "Stopping/CompanionClient.h"
#include "Stopping/KillCoordinator.h"
#include "testing/RealCompanion.h"

namespace lanternfig {
namespace {

using Kind = KillCoordinator::Phase::Kind;
using Outcome = CompanionKillResult::Outcome;
using testing::processEventsUntil;

bool waitForPhase(const KillCoordinator& coordinator, Kind kind) {
    return processEventsUntil([&] { return coordinator.phase().kind == kind; }, 30);
}

// Whether our child `pid` has ended and waits to be reaped.
bool exitedUnreaped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'Z';
}

// The real client, whose answers to stop requests the test can hold back:
// a stop whose Companion has not finished watching the freed port yet.
class HeldStopAnswers final : public CompanionControlling {
public:
    explicit HeldStopAnswers(std::shared_ptr<CompanionControlling> real) : real_(std::move(real)) {}

    void status(QObject* receiver, StatusDone done) override { real_->status(receiver, std::move(done)); }
    void kill(const std::string& serverID, bool force, QObject* receiver, KillDone done) override {
        real_->kill(serverID, force, receiver, [this, done = std::move(done)](const CompanionKillAnswer& answer) {
            if (!holding) return done(answer);
            held_.push_back([done, answer] { done(answer); });
        });
    }
    // Hands over what was held; later answers pass straight through.
    void release() {
        holding = false;
        auto held = std::move(held_);
        held_.clear();
        for (auto& answer : held) answer();
    }

    bool holding = false;

private:
    std::shared_ptr<CompanionControlling> real_;
    std::vector<std::function<void()>> held_;
};

// The application model with its own coordinator and a client of the
// Companion started for the test; it scans the machine for real, but polls
// only when the test or a stop asks.
class StopFlowLive : public ::testing::Test {
protected:
    void SetUp() override { companion.start(); }

    // Starts the model on the machine as it is now: its first pass is the baseline.
    void startModel() { live.start(); }

    std::optional<Server> listed(const testing::ListenerProcess& listener) const { return live.listed(listener); }

    // Requests and confirms a stop of `server`; the phase the answer led to.
    Kind requestAndConfirm(const Server& server) {
        KillCoordinator& coordinator = model->kill();
        coordinator.request(server, PanelSurface::popover);
        EXPECT_TRUE(waitForPhase(coordinator, Kind::confirming)) << coordinator.phaseName().toStdString();
        coordinator.confirm(false);
        EXPECT_EQ(coordinator.phase(), KillCoordinator::Phase::working(false));
        processEventsUntil([&] { return coordinator.phase().kind != Kind::working; }, 30);
        return coordinator.phase().kind;
    }

    testing::RealCompanion companion;
    std::shared_ptr<HeldStopAnswers> answers = std::make_shared<HeldStopAnswers>(
        std::make_shared<CompanionClient>(CompanionConnection(companion.socketPath())));
    testing::LiveModel live{answers, Timestamp::now, NotificationSettings{true, true, true, true}};
    AppModel* model = live.model.get();
    std::shared_ptr<RecordingNotifier> notifier = live.notifier;
};

TEST_F(StopFlowLive, AStoppedServerLeavesTheListWithoutANotification) {
    auto listener = testing::ListenerProcess::start({});
    startModel();
    auto server = listed(listener);
    ASSERT_TRUE(server.has_value());
    KillCoordinator& coordinator = model->kill();

    if (::geteuid() == 0) {
        coordinator.request(*server, PanelSurface::popover);
        EXPECT_EQ(coordinator.phase(), KillCoordinator::Phase::blocked("This process is owned by root."));
        return;
    }
    // The stop asks for a pass of its own; the loop's timer never fires here.
    QSignalSpy passes(model, &AppModel::passFinished);
    ASSERT_EQ(requestAndConfirm(*server), Kind::finished) << coordinator.phaseText().toStdString();
    EXPECT_EQ(coordinator.phaseOutcome(), "terminated");
    EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);

    ASSERT_TRUE(passes.count() > 0 || passes.wait(10000)) << "no pass after the stop";
    EXPECT_FALSE(listed(listener).has_value()) << "still listed";
    for (const auto& request : notifier->posted()) {
        EXPECT_NE(request.port, std::optional<std::uint16_t>(server->endpoint.port)) << request.title;
    }
    // The card goes by itself after its 3 s.
    EXPECT_TRUE(waitForPhase(coordinator, Kind::idle));
}

TEST_F(StopFlowLive, AServerThatIgnoresTheStopIsForced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are never stopped; runs as an unprivileged user";
    auto listener = testing::ListenerProcess::start({"--ignore-term"});
    startModel();
    auto server = listed(listener);
    ASSERT_TRUE(server.has_value());
    KillCoordinator& coordinator = model->kill();

    ASSERT_EQ(requestAndConfirm(*server), Kind::askForce) << coordinator.phaseText().toStdString();
    coordinator.confirm(true);
    ASSERT_TRUE(waitForPhase(coordinator, Kind::finished)) << coordinator.phaseName().toStdString();
    EXPECT_EQ(coordinator.phaseOutcome(), "terminated") << coordinator.phaseText().toStdString();
    EXPECT_EQ(listener.process.wait(), 128 + SIGKILL);
}

// A supervisor restarts the server the user stopped: the card says it came
// back, and so does the one notification, never "stopped".
TEST_F(StopFlowLive, AServerItsSupervisorBringsBackIsToldAsComingBack) {
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are never stopped; runs as an unprivileged user";
    auto supervisor = testing::ListenerProcess::start({"--respawn"});
    const pid_t first = supervisor.children.at(0);
    startModel();
    std::optional<Server> server;
    for (const auto& listed : model->servers()) {
        if (listed.endpoint.port == supervisor.port() && listed.process.pid == first) server = listed;
    }
    ASSERT_TRUE(server.has_value());
    KillCoordinator& coordinator = model->kill();

    ASSERT_EQ(requestAndConfirm(*server), Kind::finished) << coordinator.phaseText().toStdString();
    EXPECT_EQ(coordinator.phaseOutcome(), "respawned") << coordinator.phaseText().toStdString();
    auto restarted = supervisor.process.readLine();
    ASSERT_TRUE(restarted);
    const pid_t second = std::stoi(restarted->substr(restarted->find(' ') + 1));

    // The poll loop's next pass, and any the stop asked for, find the new process.
    model->refresh();
    ASSERT_TRUE(processEventsUntil([&] { return !model->isRunningPass(); }, 30));
    bool relisted = false;
    for (const auto& listed : model->servers()) {
        relisted = relisted || (listed.endpoint.port == supervisor.port() && listed.process.pid == second);
    }
    EXPECT_TRUE(relisted);
    std::vector<std::string> titles;
    for (const auto& request : notifier->posted()) {
        if (request.port == supervisor.port()) titles.push_back(request.title);
    }
    EXPECT_EQ(titles, std::vector<std::string>{"Restarted on :" + std::to_string(supervisor.port())});
}

// The Companion answers a stop only after it has watched the freed port, so
// a pass can find the server gone before the answer: neither the polite nor
// the forced stop is announced as a server that stopped.
TEST_F(StopFlowLive, APassBeforeTheAnswerAnnouncesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are never stopped; runs as an unprivileged user";
    auto polite = testing::ListenerProcess::start({});
    auto stubborn = testing::ListenerProcess::start({"--ignore-term"});
    startModel();
    KillCoordinator& coordinator = model->kill();
    struct Case {
        const char* what;
        testing::ListenerProcess& listener;
        bool forced;
        int signal;
    } cases[] = {{"polite", polite, false, SIGTERM}, {"forced", stubborn, true, SIGKILL}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = listed(c.listener);
        ASSERT_TRUE(server.has_value());
        if (c.forced) {
            ASSERT_EQ(requestAndConfirm(*server), Kind::askForce) << coordinator.phaseText().toStdString();
            answers->holding = true;
            coordinator.confirm(true);
        } else {
            answers->holding = true;
            coordinator.request(*server, PanelSurface::popover);
            ASSERT_TRUE(waitForPhase(coordinator, Kind::confirming)) << coordinator.phaseName().toStdString();
            coordinator.confirm(false);
        }
        ASSERT_EQ(coordinator.phase(), KillCoordinator::Phase::working(c.forced));
        // Gone, and not reaped yet: closing its input (as reaping does) would end it by itself.
        ASSERT_TRUE(processEventsUntil([&] { return exitedUnreaped(c.listener.pid()); }, 30));

        QSignalSpy passes(model, &AppModel::passFinished);
        model->refresh();
        ASSERT_TRUE(passes.wait(10000));
        EXPECT_FALSE(listed(c.listener).has_value());
        answers->release();
        ASSERT_TRUE(processEventsUntil([&] { return coordinator.phase().kind == Kind::finished; }, 30));
        EXPECT_EQ(coordinator.phaseOutcome(), "terminated") << coordinator.phaseText().toStdString();
        EXPECT_EQ(c.listener.process.wait(), 128 + c.signal);
        ASSERT_TRUE(passes.count() > 1 || passes.wait(10000)) << "no pass after the stop";
        for (const auto& request : notifier->posted()) {
            EXPECT_NE(request.port, std::optional<std::uint16_t>(server->endpoint.port)) << request.title;
        }
    }
}

}  // namespace
}  // namespace lanternfig
