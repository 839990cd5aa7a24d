#pragma once

// The application's model and both of its panels, as the application makes
// them, over a scripted scan, a poll clock the test drives and a Companion
// that is always there: for tests of the real panels on an X server.
#include <memory>

#include "Model/AppModel.h"
#include "Model/PollTestDoubles.h"
#include "Notifications/RecordingNotifier.h"
#include "Settings/SettingsStore.h"
#include "Startup/PanelHosts.h"

namespace lanternfig::testing {

struct AppPanelsRig {
    // The model over `settings`, and the panels over the model.
    void makeApp(std::unique_ptr<SettingsStore> settings) {
        AppModel::Steps steps;
        steps.scanner = [this](Timestamp) { return scanner.scan(); };
        steps.enrich = [](std::vector<Server> servers, Timestamp, std::chrono::steady_clock::duration) {
            return servers;
        };
        steps.scheduler = scheduler;
        steps.isPowerSaver = [] { return false; };
        model = std::make_unique<AppModel>(std::move(settings), std::make_shared<RecordingNotifier>(), companion, steps);
        hosts = std::make_unique<PanelHosts>(*model);
    }
    // The panels go before the model they show.
    void closeApp() {
        hosts.reset();
        model.reset();
    }

    ScriptedScanner scanner;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FixedCompanion> companion =
        std::make_shared<FixedCompanion>(CompanionAvailability::available({"1.0.0", 1, 77, 1.0}));
    std::unique_ptr<AppModel> model;
    std::unique_ptr<PanelHosts> hosts;
};

}  // namespace lanternfig::testing
