/*
 * Checks how server events become notifications, and when they stay silent. Events are held
 * against the settings, the list's own hiding rules, the ports the user just stopped, and a
 * cooldown per kind and port; what is left comes out singly or grouped. The cooldown lives in the
 * policy object, so once() builds a new one for each call, while the cooldown tests keep one
 * through several steps. remoteKill is called without an object and stands outside that memory.
 */
#include "Monitoring/NotificationPolicy.h"

#include <gtest/gtest.h>

#include "testing/Servers.h"

namespace lanternfig {
namespace {

using Kind = NotificationRequest::Kind;
using testing::makeProvider;
using testing::makeServer;

constexpr Timestamp policyT0{1700000000};
const NotificationSettings policyAllOn{true, true, true, true};

ServerEvent appeared(std::uint16_t port, std::int32_t pid = 10) { return ServerEvent::appeared(makeServer(port, pid)); }
ServerEvent disappeared(std::uint16_t port, std::int32_t pid = 10) {
    return ServerEvent::disappeared(makeServer(port, pid));
}
// The default pids differ, as a respawn means the same port with another process.
ServerEvent respawned(std::uint16_t port, std::int32_t oldPid = 10, std::int32_t newPid = 11) {
    return ServerEvent::respawned(makeServer(port, oldPid), makeServer(port, newPid));
}

// A new policy for every call, so no cooldown carries over from one check to the next. It is built
// with a 30 second cooldown and groups above three events.
std::vector<NotificationRequest> once(const std::vector<ServerEvent>& events,
                                      const NotificationSettings& settings = policyAllOn, const ListOptions& options = {},
                                      const std::set<std::uint16_t>& suppress = {}) {
    NotificationPolicy policy(30, 3);
    return policy.requests(events, policyT0, settings, options, suppress);
}

TEST(NotificationPolicy, IndividualTexts) {
    Server vite = makeServer(5173, 4242);
    vite.provider = makeProvider("Vite");
    Server plain = makeServer(8080, 77, "python3");
    Server viteAgain = makeServer(5173, 4300);
    viteAgain.provider = makeProvider("Vite");
    // Another user's servers: the scan sees no holder, so pid 0 and its stand-in name.
    Server unseen = makeServer(8123, 0, "pid 0");
    Server unseenPython = unseen;
    unseenPython.provider = makeProvider("Python http.server");

    struct Case {
        const char* what;
        // The name in a text is the provider's if there is one, otherwise the process name. Pid 0
        // is left out wherever it would appear. A respawn takes its port and name from the new
        // server, which the last row shows by moving from 5173 to 8123; the old server adds just
        // its pid, when known.
        ServerEvent event;
        NotificationRequest expected;
    } cases[] = {
        {"appeared with provider", ServerEvent::appeared(vite),
         {Kind::appeared, "lanternfig.appeared", "New server on :5173", "Vite (node, pid 4242)", 5173}},
        {"appeared without provider", ServerEvent::appeared(plain),
         {Kind::appeared, "lanternfig.appeared", "New server on :8080", "python3 (python3, pid 77)", 8080}},
        {"disappeared", ServerEvent::disappeared(vite),
         {Kind::disappeared, "lanternfig.disappeared", "Server stopped on :5173",
          "Vite (pid 4242) is no longer running.", 5173}},
        {"respawned", ServerEvent::respawned(vite, viteAgain),
         {Kind::respawned, "lanternfig.respawned", "Restarted on :5173",
          "Vite came back with a new process (pid 4242 \u2192 4300).", 5173}},
        {"unseen appeared", ServerEvent::appeared(unseenPython),
         {Kind::appeared, "lanternfig.appeared", "New server on :8123", "Python http.server", 8123}},
        {"unseen disappeared with provider", ServerEvent::disappeared(unseenPython),
         {Kind::disappeared, "lanternfig.disappeared", "Server stopped on :8123",
          "Python http.server is no longer running.", 8123}},
        {"unseen disappeared without provider", ServerEvent::disappeared(unseen),
         {Kind::disappeared, "lanternfig.disappeared", "Server stopped on :8123",
          "Another user's process or the system's is no longer running.", 8123}},
        {"respawned from an unseen holder", ServerEvent::respawned(unseenPython, viteAgain),
         {Kind::respawned, "lanternfig.respawned", "Restarted on :5173", "Vite came back with a new process (pid 4300).",
          5173}},
        {"respawned to an unseen holder", ServerEvent::respawned(vite, unseenPython),
         {Kind::respawned, "lanternfig.respawned", "Restarted on :8123",
          "Python http.server came back with a new process.", 8123}},
    };
    for (const auto& c : cases) EXPECT_EQ(once({c.event}), std::vector{c.expected}) << c.what;
}

TEST(NotificationPolicy, BatchesGroupAboveThree) {
    // Three is the largest batch that still comes out singly, in the order of the events and not
    // by port.
    auto three = once({appeared(8080), appeared(3000), appeared(5173)});
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].port, 8080) << "individual requests keep event order";
    EXPECT_EQ(three[1].port, 3000);
    EXPECT_EQ(three[2].port, 5173);

    // A fourth event turns the batch into one request. It has no single port, and its ports are
    // listed in ascending order whatever the order of the events.
    EXPECT_EQ(once({appeared(8080), appeared(3000), appeared(9000), appeared(5173)}),
              (std::vector<NotificationRequest>{
                  {Kind::appeared, "lanternfig.appeared", "4 new servers", ":3000  :5173  :8080  :9000", std::nullopt}}));
    // Ports of different lengths show that the order is numeric: as text, :10000 would come first
    // and :80 last.
    EXPECT_EQ(once({disappeared(10000), disappeared(3000), disappeared(443), disappeared(80)}),
              (std::vector<NotificationRequest>{{Kind::disappeared, "lanternfig.disappeared", "4 servers stopped",
                                                 ":80  :443  :3000  :10000", std::nullopt}}));

    // Five respawns: three individual, then a group of all five in text order.
    auto respawns = once({respawned(3000), respawned(8080), respawned(10000), respawned(4000), respawned(5000)});
    ASSERT_EQ(respawns.size(), 4u);
    EXPECT_EQ(respawns[0].port, 3000);
    EXPECT_EQ(respawns[1].port, 8080);
    EXPECT_EQ(respawns[2].port, 10000);
    // The group counts all five, including the three already announced singly. In text order
    // :10000 leads because 1 sorts before 3, unlike the numeric order of the other two kinds.
    EXPECT_EQ(respawns[3], (NotificationRequest{Kind::respawned, "lanternfig.respawned", "5 servers restarted",
                                                ":10000  :3000  :4000  :5000  :8080", std::nullopt}));

    // Kinds come out appearances, disappearances, respawns, whatever the event order.
    auto mixed = once({respawned(7000), disappeared(6000), ServerEvent::changed(makeServer(1, 1)), appeared(5000)});
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[0].kind, Kind::appeared);
    EXPECT_EQ(mixed[1].kind, Kind::disappeared);
    EXPECT_EQ(mixed[2].kind, Kind::respawned);
}

TEST(NotificationPolicy, CooldownPerKindAndPort) {
    struct Step {
        // Seconds from policyT0, not from the previous step, and it may be negative.
        double at;
        std::vector<ServerEvent> events;
        // How many requests the step yields, not how many events it holds; a group counts as one.
        std::size_t expected;
    };
    // The cooldown is over at exactly 30 seconds and runs from the last announced event. In the
    // second case the one dropped at 20 leaves it alone, so 30 passes, and 59.9 is 29.9 after that
    // and is dropped. When the clock goes back to -100 the event is held and the stored time stays
    // at 0, so 30 passes again. Two events for one port in the same batch count once, even with
    // different pids.
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"inside, then at the cooldown", {{0, {appeared(3000)}, 1}, {29.9, {appeared(3000)}, 0}, {30, {appeared(3000)}, 1}}},
        {"a dropped one does not restart the cooldown",
         {{0, {appeared(3000)}, 1}, {20, {appeared(3000)}, 0}, {30, {appeared(3000)}, 1}, {59.9, {appeared(3000)}, 0}}},
        {"kinds are separate", {{0, {appeared(3000)}, 1}, {1, {disappeared(3000)}, 1}, {2, {respawned(3000)}, 1}}},
        {"ports are separate", {{0, {appeared(3000)}, 1}, {1, {appeared(3001)}, 1}}},
        {"twice in one batch", {{0, {appeared(3000, 1), appeared(3000, 2)}, 1}}},
        {"a grouped port is silenced too",
         {{0, {appeared(1), appeared(2), appeared(3), appeared(4)}, 1}, {10, {appeared(2)}, 0}}},
        {"the clock went back", {{0, {appeared(3000)}, 1}, {-100, {appeared(3000)}, 0}, {29.9, {appeared(3000)}, 0},
                                 {30, {appeared(3000)}, 1}}},
    };
    for (const auto& c : cases) {
        // One policy for all steps of a case, since the cooldown under test is kept inside it.
        NotificationPolicy policy(30, 3);
        for (const auto& step : c.steps) {
            auto requests = policy.requests(step.events, policyT0 + step.at, policyAllOn, {}, {});
            EXPECT_EQ(requests.size(), step.expected) << c.what << " at " << step.at;
        }
    }
}

TEST(NotificationPolicy, SettingsOptionsAndSuppressedPorts) {
    NotificationSettings defaults;
    // Default settings: appearances are off and leave no cooldown behind.
    {
        NotificationPolicy policy;
        EXPECT_TRUE(policy.requests({appeared(3000)}, policyT0, defaults, {}, {}).empty());
        // One second later is well inside the cooldown, so this request gets through only if the
        // switched-off appearance recorded nothing.
        EXPECT_EQ(policy.requests({appeared(3000)}, policyT0 + 1, policyAllOn, {}, {}).size(), 1u);
        // The other two kinds are on by default, so both come out.
        EXPECT_EQ(once({disappeared(3000), respawned(4000)}, defaults).size(), 2u);
    }
    // A port the user just stopped keeps its disappearance quiet, without a cooldown entry.
    {
        NotificationPolicy policy;
        EXPECT_TRUE(policy.requests({disappeared(3000)}, policyT0, policyAllOn, {}, {3000}).empty());
        // Again one second later: a suppressed stop must not use up the cooldown, or a real stop
        // soon afterwards would go unreported.
        EXPECT_EQ(policy.requests({disappeared(3000)}, policyT0 + 1, policyAllOn, {}, {}).size(), 1u);
        // Suppressing a port quiets its disappearance alone; an appearance and a respawn there are
        // still announced.
        EXPECT_EQ(once({appeared(3000), respawned(3000)}, policyAllOn, {}, {3000}).size(), 2u);
    }
    // Nothing the list hides is announced.
    ListOptions hidePort{.hiddenPorts = {3000}};
    EXPECT_TRUE(once({appeared(3000), disappeared(3000), respawned(3000)}, policyAllOn, hidePort).empty());
    // Uses the default options, which hide plain TCP servers, so no explicit rule is needed for
    // silence.
    Server tcp = makeServer(5432, 5, "postgres", Scheme::tcp);
    EXPECT_TRUE(once({ServerEvent::disappeared(tcp)}).empty());
    // A respawn is judged by its new server only.
    Server app = makeServer(9222, 6, "slack");
    app.process.executablePath = "/var/lib/flatpak/app/com.slack.Slack/x86_64/stable/active/files/slack";
    // The old server would be listed but the new one is a desktop app, which the defaults hide, so
    // nothing is said. The next check swaps the two and gets its request.
    EXPECT_TRUE(once({ServerEvent::respawned(makeServer(9222, 5, "slack"), app)}).empty());
    EXPECT_EQ(once({ServerEvent::respawned(app, makeServer(9222, 7, "slack"))}).size(), 1u);
    // Changes never notify.
    EXPECT_TRUE(once({ServerEvent::changed(makeServer(3000, 1))}).empty());
}

// A server the user stopped whose new process is there in the scan the old
// one left (its supervisor restarted it) comes back; it is not a stop.
TEST(NotificationPolicy, AStoppedServerBackInTheSameScanComesBack) {
    // The appearance comes before the disappearance, so the policy has to look at the whole batch
    // to pair them; going event by event, it would meet the new server before knowing that the old
    // one had left.
    const std::vector<ServerEvent> replaced{appeared(3000, 11), disappeared(3000, 10)};
    struct Case {
        const char* what;
        std::vector<ServerEvent> events;
        NotificationSettings settings;
        // The ports the user just stopped. A pair is joined into a restart only on such a port;
        // elsewhere the two events stay separate.
        std::set<std::uint16_t> suppress;
        std::vector<std::string> titles;
    } cases[] = {
        {"stopped by the user", replaced, policyAllOn, {3000}, {"Restarted on :3000"}},
        {"coming back not wanted", replaced, {true, true, false, true}, {3000}, {}},
        {"not stopped by the user", replaced, policyAllOn, {}, {"New server on :3000", "Server stopped on :3000"}},
        {"another port", {appeared(4000, 11), disappeared(3000, 10)}, policyAllOn, {3000}, {"New server on :4000"}},
        {"stopped, then a newcomer in a later scan", {appeared(3000, 11)}, policyAllOn, {3000}, {"New server on :3000"}},
    };
    // Titles are compared in order, so an extra request fails as much as a missing one.
    for (const auto& c : cases) {
        std::vector<std::string> titles;
        for (const auto& request : once(c.events, c.settings, {}, c.suppress)) titles.push_back(request.title);
        EXPECT_EQ(titles, c.titles) << c.what;
    }
    const auto back = once(replaced, policyAllOn, {}, {3000});
    ASSERT_EQ(back.size(), 1u);
    // The text is put together from both events: the old pid from the disappearance, the new one
    // from the appearance.
    EXPECT_EQ(back[0], (NotificationRequest{Kind::respawned, "lanternfig.respawned", "Restarted on :3000",
                                            "node came back with a new process (pid 10 \u2192 11).", 3000}));
}

TEST(NotificationPolicy, RemoteKill) {
    Server server = makeServer(5173, 4242);
    server.provider = makeProvider("Vite");
    // The last switch governs this kind, and with it off there is no request even though the stop
    // succeeded.
    EXPECT_EQ(NotificationPolicy::remoteKill("Ada's phone", server, true, {true, true, true, false}), std::nullopt);

    auto stopped = NotificationPolicy::remoteKill("Ada's phone", server, true, policyAllOn);
    // A failed stop is announced as well. Only the title changes, and the body stays the same.
    auto failed = NotificationPolicy::remoteKill("Ada's phone", server, false, policyAllOn);
    EXPECT_EQ(stopped, (NotificationRequest{Kind::remoteKill, "lanternfig.remotekill", "Stopped from Ada's phone",
                                            "Vite on :5173 (pid 4242).", 5173}));
    EXPECT_EQ(failed, (NotificationRequest{Kind::remoteKill, "lanternfig.remotekill",
                                           "Stop requested from Ada's phone failed", "Vite on :5173 (pid 4242).", 5173}));
    // The same call again straight away gives the same request, where events of the other kinds
    // would be held back by the cooldown.
    EXPECT_EQ(NotificationPolicy::remoteKill("Ada's phone", server, true, policyAllOn), stopped) << "no cooldown";

    // Without a provider or a known pid, the body names the holder in general terms and drops the
    // pid.
    Server unseen = makeServer(8123, 0, "pid 0");
    EXPECT_EQ(NotificationPolicy::remoteKill("Ada's phone", unseen, false, policyAllOn)->body,
              "Another user's process or the system's on :8123.");
}

TEST(NotificationRequest, KindRawValues) {
    // Each kind is converted both ways, so the two functions cannot drift apart. The first entry
    // spells out std::pair so that the type of the list can be deduced.
    for (auto [kind, raw] : {std::pair{Kind::appeared, "appeared"}, {Kind::disappeared, "disappeared"},
                             {Kind::respawned, "respawned"}, {Kind::remoteKill, "remoteKill"}, {Kind::tunnel, "tunnel"}}) {
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(notificationKindFromRaw(raw), kind);
    }
    // Letter case counts. The lowercase form does occur in "lanternfig.remotekill", but it is not
    // a raw value and must not be read as one.
    EXPECT_EQ(notificationKindFromRaw("remotekill"), std::nullopt);
}

}  // namespace
}  // namespace lanternfig
