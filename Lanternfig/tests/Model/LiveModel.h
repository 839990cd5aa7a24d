#pragma once

// The application model over the machine's real scan, for live tests: every
// listener counts (the test's are plain TCP), notifications are recorded, and
// a pass runs only when the test asks for one. Other programs' servers come
// and go meanwhile, so a test looks only at what concerns its own ports.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/Discovery.h"
#include "Model/AppModel.h"
#include "Model/PollTestDoubles.h"
#include "Notifications/RecordingNotifier.h"
#include "Settings/SettingsStore.h"
#include "testing/ChildProcess.h"

namespace lanternfig::testing {

class LiveModel {
public:
    // The notifications as the user has them by default, unless told otherwise.
    explicit LiveModel(std::shared_ptr<CompanionControlling> companion, AppModel::Clock clock = Timestamp::now,
                       NotificationSettings notifications = {}) {
        ListOptions everything;
        everything.showNonWeb = true;
        everything.showDesktopApps = true;
        Json settings = {{"listOptions", toJson(everything)}, {"notificationSettings", toJson(notifications)}};
        AppModel::Steps steps;
        steps.scanner = [](Timestamp now) { return Discovery::scan(now); };
        steps.enrich = [](std::vector<Server> servers, Timestamp, std::chrono::steady_clock::duration) { return servers; };
        steps.clock = std::move(clock);
        steps.scheduler = std::make_shared<ManualScheduler>();
        model = std::make_unique<AppModel>(
            std::make_unique<SettingsStore>(std::make_unique<MemorySettingsBackend>(std::move(settings))), notifier,
            std::move(companion), steps);
    }

    // The first pass: the baseline of the machine as it is now.
    void start() {
        QSignalSpy finished(model.get(), &AppModel::passFinished);
        model->start();
        ASSERT_TRUE(finished.wait(10000)) << "the first pass did not finish";
    }

    // One more pass, begun now, waited for: when one runs already (after a
    // stop, say), the one that follows it.
    void pass() {
        QSignalSpy finished(model.get(), &AppModel::passFinished);
        const int wanted = model->isRunningPass() ? 2 : 1;
        model->refresh();
        while (finished.count() < wanted) ASSERT_TRUE(finished.wait(10000)) << "the pass did not finish";
    }

    std::optional<Server> listed(std::uint16_t port, pid_t pid) const {
        for (const auto& server : model->servers()) {
            if (server.endpoint.port == port && server.process.pid == pid) return server;
        }
        return std::nullopt;
    }
    std::optional<Server> listed(const ListenerProcess& listener) const { return listed(listener.port(), listener.pid()); }

    // The notifications posted about `port`: its own, and any grouped one
    // whose list of ports names it.
    std::vector<NotificationRequest> about(std::uint16_t port) const {
        const std::string named = ":" + std::to_string(port);
        std::vector<NotificationRequest> found;
        for (const auto& request : notifier->posted()) {
            bool grouped = !request.port && (request.body == named || request.body.starts_with(named + "  ") ||
                                             request.body.ends_with("  " + named) ||
                                             request.body.find("  " + named + "  ") != std::string::npos);
            if (request.port == port || grouped) found.push_back(request);
        }
        return found;
    }

    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::unique_ptr<AppModel> model;
};

}  // namespace lanternfig::testing
