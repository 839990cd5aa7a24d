// The panel content follows the application's model: one update per pass,
// whatever number of the model's values the pass changed, the density from
// the settings, and the stop buttons once the Companion answers.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Model/AppModel.h"
#include "Model/PollTestDoubles.h"
#include "Notifications/RecordingNotifier.h"
#include "Panel/PanelContentModel.h"
#include "Rows/ServerRow.h"
#include "Settings/SettingsBackend.h"
#include "Settings/SettingsStore.h"
#include "Stopping/KillCoordinator.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using testing::FixedCompanion;
using testing::ManualScheduler;
using testing::ScriptedScanner;

TEST(PanelFollowsModel, APassReachesThePanelOnceAndTheCompanionGatesTheStopButtons) {
    ScriptedScanner scanner;
    auto scheduler = std::make_shared<ManualScheduler>();
    auto companion = std::make_shared<FixedCompanion>(CompanionAvailability::available({"1.0.0", 1, 77, 1.0}));
    AppModel::Steps steps;
    // The step holds a reference to the scanner, which is declared before the model and so
    // outlives it.
    steps.scanner = [&scanner](Timestamp) { return scanner.scan(); };
    steps.enrich = [](std::vector<Server> servers, Timestamp, std::chrono::steady_clock::duration) { return servers; };
    steps.scheduler = scheduler;
    steps.isPowerSaver = [] { return false; };
    AppModel model(std::make_unique<SettingsStore>(std::make_unique<MemorySettingsBackend>()),
                   std::make_shared<RecordingNotifier>(), companion, steps);

    // Declared after the model because it points at the model's stop coordinator, and so destroyed
    // before it.
    PanelContentModel content(PanelSurface::popover, &model.kill());
    content.follow(model, [&model] {
        ServerActions actions;
        actions.canStop = model.canStop();
        return actions;
    });
    EXPECT_FALSE(content.hasScanned());

    // Counting starts after follow, so an update made while connecting is not mistaken for one of
    // the pass.
    QSignalSpy updates(&content, &PanelContentModel::stateChanged);
    scanner.push(std::vector<Server>{testing::makeServer(3000, 100), testing::makeServer(5173, 200)});
    // The spy has to exist before start, or a pass that ends early would be missed.
    QSignalSpy finished(&model, &AppModel::passFinished);
    model.start();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.list()->count() == 2; }, 5000));
    // Leaves time for a surplus second update to arrive; without the wait the count below could
    // pass too soon.
    QTest::qWait(20);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_TRUE(content.hasScanned());
    EXPECT_EQ(content.countText(), "2 servers");
    // Waits instead of checking at once, since the Companion's answer may reach the rows later
    // than the servers do.
    EXPECT_TRUE(QTest::qWaitFor([&] { return content.list()->rowAt(0)->canStop(); }, 5000));

    // No second scan is scripted, so the density has to reach the panel from the settings alone.
    model.settings().setDensity(Density::cards);
    EXPECT_TRUE(QTest::qWaitFor([&] { return content.cards(); }, 5000));
}

}  // namespace
}  // namespace lanternfig
