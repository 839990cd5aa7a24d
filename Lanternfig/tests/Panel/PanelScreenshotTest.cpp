// Pictures of the panel content under a real X server (Xvfb): both
// densities with six servers, each body state, and the stop card in each
// phase, written to build/artifacts/.
#include <QDir>
#include <QGuiApplication>

#include "PanelFixtures.h"
#include "testing/QuickFixture.h"

namespace lanternfig {
namespace {

using namespace paneltests;
using Outcome = CompanionKillResult::Outcome;

class PanelScreenshot : public testing::QuickFixture {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so under another platform plugin no
        // picture is written.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "screenshots need an X server (xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
    }
    void TearDown() override { window.reset(); }

    // Loads the window only if none is open, so the height counts just for the first shot of a
    // window and callers reset the window between shots. With height 0 the window is as tall as
    // the panel's content, but at least 60. A failed ASSERT leaves this helper only; the calling
    // test goes on.
    void shoot(PanelHarness& harness, const QString& name, int height = 0) {
        if (!window) {
            ASSERT_TRUE(load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)},
                                             {"fixedHeight", height}}));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        QTest::qWait(400);  // arrivals and fades run to their end
        const QImage image = settle();
        EXPECT_FALSE(image.isNull());
        // The image format follows from the suffix of the name, so a name needs its .png.
        EXPECT_TRUE(image.save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/") + name)) << name.toStdString();
    }

    static CompanionKillResult outcome(Outcome kind, std::string message) {
        CompanionKillResult result;
        result.outcome = kind;
        result.message = std::move(message);
        return result;
    }
};

// One picture per density. Each round has its own harness, so nothing opened or scrolled in the
// first carries over to the second.
TEST_F(PanelScreenshot, BothDensitiesWithSixServers) {
    for (Density density : {Density::compact, Density::cards}) {
        PanelHarness harness(PanelSurface::popover);
        PanelState state = panelStateWith(sixServers());
        state.density = density;
        state.hiddenCount = 2;
        std::vector<Server> gone = sixServers();
        // Keeps the first two servers, Vite and Next.js, as the recently stopped ones.
        gone.erase(gone.begin() + 2, gone.end());
        // One age below a minute and one above it, 12 s and 95 s, so that both ranges of the age
        // text are in the picture.
        gone[0].lastSeen = Timestamp::fromSeconds(panelNow - 12);
        gone[1].lastSeen = Timestamp::fromSeconds(panelNow - 95);
        state.recentlyGone = gone;
        harness.model.setState(state);
        harness.model.setShowGone(true);
        shoot(harness, density == Density::cards ? "panel-cards.png" : "panel-compact.png");
        // The window shows this round's model, which ends with the round; it also has to be gone
        // for the next shoot to load a new one.
        window.reset();
    }
}

// A floating panel of its usual size with twenty recently stopped servers open.
TEST_F(PanelScreenshot, ManyRecentlyStoppedInTheFloatingPanel) {
    PanelHarness harness(PanelSurface::floating);
    PanelState state = panelStateWith(sixServers());
    // The ages run from 5 s to 480 s in steps of 25 s.
    state.recentlyGone = recentlyStopped(20);
    harness.model.setState(state);
    harness.model.setShowGone(true);
    shoot(harness, "panel-floating-recently-stopped.png", 440);
    window.reset();  // before the rows it shows
}

// The floating panel at its smallest: nothing listening (with two servers
// hidden), and with three recently stopped servers open. Its footer stays
// whole at the bottom; the body gives way.
TEST_F(PanelScreenshot, TheSmallestFloatingPanel) {
    PanelState empty = panelStateWith({});
    empty.hiddenCount = 2;
    // Copied after hiddenCount is set, so this state also has the two hidden servers; the failed
    // state below starts afresh and has none.
    PanelState gone = empty;
    gone.recentlyGone = recentlyStopped(3);
    PanelState failed = panelStateWith({});
    failed.scanError = "Couldn't read the list of listening ports.";
    const std::pair<const char*, PanelState> shots[] = {{"panel-floating-smallest-empty.png", empty},
                                                        {"panel-floating-smallest-recently-stopped.png", gone},
                                                        {"panel-floating-smallest-error.png", failed}};
    for (const auto& [file, state] : shots) {
        PanelHarness harness(PanelSurface::floating);
        harness.model.setState(state);
        // Opens the section just for the state that has stopped servers to list.
        harness.model.setShowGone(!state.recentlyGone.empty());
        shoot(harness, file, 160);
        window.reset();
    }
}

TEST_F(PanelScreenshot, EachBodyState) {
    struct Shot {
        const char* file;
        PanelState state;
    };
    // The servers stay in the state beside the error: the error takes the body while the header
    // can still count six servers.
    PanelState failed = panelStateWith(sixServers());
    failed.scanError = "Couldn't read the list of listening ports.";
    PanelState empty = panelStateWith({});
    empty.hiddenCount = 3;
    // A default PanelState has no finished scan, which is what brings up the looking body.
    const Shot shots[] = {{"panel-looking.png", PanelState{}}, {"panel-error.png", failed}, {"panel-empty.png", empty}};
    for (const Shot& shot : shots) {
        PanelHarness harness(PanelSurface::popover);
        harness.model.setState(shot.state);
        shoot(harness, shot.file);
        window.reset();
    }
}

// Each shot requests a stop and then plays the Companion's part up to the wanted phase. The order
// inside a reach function matters: the status answer brings the confirmation, confirm sends the
// stop, and only then is there a stop for answerKill to answer.
TEST_F(PanelScreenshot, EachStopCard) {
    Server node = testing::makeServer(3000, 4242);
    node.provider = testing::makeProvider("Next.js");
    // Pid 1 is the blocked case: its card is reached with no answer from the Companion.
    Server init = testing::makeServer(22, 1, "systemd");
    Server editor = testing::makeServer(5173, 5000, "editor");
    editor.process.executablePath = "/opt/Editor/editor";
    // The reach functions capture this by reference, so it has to live as long as the shots.
    const auto available = CompanionAvailability::available({"1.0.0", 1, 77, 1.0});

    struct Shot {
        const char* file;
        Server server;
        std::function<void(PanelHarness&)> reach;
    };
    const Shot shots[] = {
        {"overlay-checking.png", node, [](PanelHarness&) {}},
        {"overlay-blocked.png", init, [](PanelHarness&) {}},
        {"overlay-needs-companion.png", node,
         [](PanelHarness& h) { h.companion->answerStatus(CompanionAvailability::notInstalled()); }},
        {"overlay-confirming.png", editor, [&](PanelHarness& h) { h.companion->answerStatus(available); }},
        {"overlay-working.png", node,
         [&](PanelHarness& h) {
             // Stops short of answerKill, which leaves the card in its working phase.
             h.companion->answerStatus(available);
             h.coordinator.confirm(false);
         }},
        {"overlay-ask-force.png", node,
         [&](PanelHarness& h) {
             h.companion->answerStatus(available);
             h.coordinator.confirm(false);
             // A process that is still running after the polite stop brings the card that offers
             // Force Stop.
             h.companion->answerKill(outcome(Outcome::stillRunning, "It was still running after 3 seconds."));
         }},
        {"overlay-failed.png", node,
         [&](PanelHarness& h) {
             h.companion->answerStatus(available);
             h.coordinator.confirm(false);
             // A CompanionFailure instead of a result: the exchange itself broke down, so there is
             // no outcome to report.
             h.companion->answerKill(CompanionFailure::other("The Companion closed the connection."));
         }},
        {"overlay-stopped.png", node,
         [&](PanelHarness& h) {
             h.companion->answerStatus(available);
             h.coordinator.confirm(false);
             h.companion->answerKill(outcome(Outcome::terminated, "Stopped."));
         }},
        {"overlay-came-back.png", node,
         [&](PanelHarness& h) {
             h.companion->answerStatus(available);
             h.coordinator.confirm(false);
             // Respawned differs from terminated in that the port is in use again, here by a new
             // process on 3000.
             h.companion->answerKill(outcome(Outcome::respawned, "A new process took port 3000 within a second."));
         }},
        {"overlay-refused.png", node,
         [&](PanelHarness& h) {
             h.companion->answerStatus(available);
             h.coordinator.confirm(false);
             h.companion->answerKill(outcome(Outcome::refused, "This process belongs to another user."));
         }},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        PanelHarness harness(PanelSurface::popover);
        harness.model.setState(panelStateWith(sixServers()));
        // The request names the popover, the surface this harness was built for; a card shows only
        // on the surface that started it. The server need not be one of the six listed.
        harness.coordinator.request(shot.server, PanelSurface::popover);
        shot.reach(harness);
        // Checked before the window exists, so a flow that never reached a card is told apart from
        // a drawing problem.
        EXPECT_TRUE(harness.model.overlay()->shown());
        shoot(harness, shot.file);
        window.reset();
    }
}

// The floating panel's card of a stopped server while its spores fly.
TEST_F(PanelScreenshot, TheSporeBurstOfAStoppedServer) {
    PanelHarness harness(PanelSurface::floating);
    Server node = testing::makeServer(3000, 4242);
    harness.model.setState(panelStateWith(sixServers()));
    // The window is loaded here and not through shoot, whose 400 ms wait would run past the moment
    // wanted. It must also be on screen before the stop is answered, for the burst to be caught in
    // flight.
    ASSERT_TRUE(load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)}, {"fixedHeight", 440}}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(300);
    harness.reachConfirming(node);
    harness.coordinator.confirm(false);
    // Lets the card come to rest in its working phase, so that the picture shows the burst and not
    // the card's arrival.
    QTest::qWait(400);
    harness.companion->answerKill(outcome(Outcome::terminated, "Stopped."));
    QTest::qWait(260);  // the spores halfway out
    const QImage image = settle();
    EXPECT_TRUE(image.save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/overlay-stopped-burst.png")));
    window.reset();
}

}  // namespace
}  // namespace lanternfig
