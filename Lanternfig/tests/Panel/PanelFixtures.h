/*
 * Supplies the data, the panel and the QML window that panel tests draw on. Servers from
 * sixServers or recentlyStopped go into a PanelState, which the test hands to the harness's model;
 * the window then takes that model as its content property. A stop enters the harness's
 * coordinator from a row's action or straight from the test, and moves on as the test answers for
 * the fake Companion. The harness owns the model the window shows, so the window has to go first.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Companion/ProtectionPolicy.h"
#include "Panel/PanelContentModel.h"
#include "Rows/RowFixtures.h"
#include "Stopping/FakeCompanion.h"
#include "Stopping/KillCoordinator.h"
#include "testing/Servers.h"

namespace lanternfig::paneltests {

// Seconds the model's clock stands at, so ages counted back from it come out the same on each run.
inline constexpr double panelNow = 1765000000;

// Six servers of the kinds a developer runs, in display order.
inline std::vector<Server> sixServers() {
    using rowtests::makeProvider;
    using rowtests::makeServer;
    std::vector<Server> servers;
    auto add = [&](std::uint16_t port, std::string process, std::optional<Provider> provider,
                   std::optional<std::string> homepage, std::optional<std::string> title = {}) {
        Server server = makeServer(port, std::move(process), std::move(provider), std::move(homepage));
        // Pids repeat here: ports 3000, 8000 and 4000 all give 4000. The id is what tells these
        // servers apart.
        server.process.pid = 4000 + port % 1000;
        // 1000 + port % 9000 stays within 1000 to 9999, so each id has 16 characters: port 5173
        // gives twelve a's and 6173.
        server.id = std::string(12, 'a') + std::to_string(1000 + port % 9000).substr(0, 4);
        server.pageTitle = std::move(title);
        servers.push_back(std::move(server));
    };
    add(5173, "node", makeProvider("Vite", Confidence::strong, 0.9), "http://localhost:5173", "Shop dashboard");
    add(3000, "node", makeProvider("Next.js", Confidence::strong, 0.8), "http://localhost:3000", "Blog");
    add(8000, "python3", makeProvider("Django", Confidence::known), "http://localhost:8000", "Admin");
    add(4000, "ruby", makeProvider("Rails", Confidence::weak), "http://localhost:4000");
    add(5432, "postgres", makeProvider("PostgreSQL", Confidence::known), std::nullopt);
    add(6379, "redis-server", std::nullopt, std::nullopt);
    return servers;
}

// `count` stopped servers, newest first, 25 s apart.
inline std::vector<Server> recentlyStopped(int count) {
    std::vector<Server> gone;
    for (int i = 0; i < count; ++i) {
        Server server = testing::makeServer(std::uint16_t(9000 + i), 5000 + i);
        server.id = std::to_string(10 + i) + "ffffffffffffff";
        // The first was seen 5 s before panelNow; with a count of 20 the last was seen 480 s
        // before it.
        server.lastSeen = Timestamp::fromSeconds(panelNow - 5 - 25 * i);
        gone.push_back(server);
    }
    return gone;
}

inline PanelState panelStateWith(std::vector<Server> servers) {
    PanelState state;
    state.servers = std::move(servers);
    // Left false, the state would mean that no scan has ended yet, and the panel would show its
    // looking body.
    state.hasScanned = true;
    state.lastScan = Timestamp::now() - 2;  // the footer's label reads the real clock
    return state;
}

// One panel's content over a stop coordinator whose Companion and timers
// the test drives by hand.
struct PanelHarness {
    // Members are built in declaration order, so the coordinator and the schedule exist before the
    // model takes them, and the model is destroyed first. The stop action captures this, so a
    // harness must stay at its address.
    explicit PanelHarness(PanelSurface surface)
        : surface_(surface), model(surface, &coordinator, schedule.function(), [] { return Timestamp::fromSeconds(panelNow); }) {
        model.setActions(ServerActions::make({std::make_shared<rowtests::FakeOpener>(),
                                              std::make_shared<rowtests::FakeClipboard>(), nullptr, {},
                                              [this](const Server& s) { coordinator.request(s, surface_); }, true}));
    }

    // Takes the flow of `server` from this panel to its confirmation card.
    void reachConfirming(const Server& server) {
        // The request comes first: it opens the flow that the status answer then moves on.
        coordinator.request(server, surface_);
        companion->answerStatus(CompanionAvailability::available({"1.0.0", 1, 77, 1.0}));
    }

    PanelSurface surface_ = PanelSurface::popover;
    std::shared_ptr<testing::FakeCompanion> companion = std::make_shared<testing::FakeCompanion>();
    testing::ManualSchedule schedule;
    ProtectionPolicy policy{1000, 99, ProtectionPolicy::defaultSystemPathPrefixes(), "/home/dev"};
    KillCoordinator coordinator{companion, policy, schedule.function()};
    PanelContentModel model;
};

// A window that hosts the panel content as the popover and floating panel do.
inline const char panelHostView[] = R"(
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Panel 1.0
Window {
    id: root
    required property var content
    property string themeId: "mycelium"
    property int fixedHeight: 0
    readonly property ThemeEnvironment env: Style.environment(root)
    width: 420
    height: fixedHeight > 0 ? fixedHeight : Math.max(60, panel.implicitHeight)
    color: env.bgBottom
    Component.onCompleted: env.themeId = themeId
    ThemedBackground { anchors.fill: parent }
    PanelContent {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        model: root.content
        onEscapeUnhandled: root.escapes = root.escapes + 1
    }
    property int escapes: 0
}
)";

}  // namespace lanternfig::paneltests
