/*
 * Drives CompanionService through handle and checks the answers, what reaches the injected stop
 * and report callbacks, and how finished stops become wire results. A kill or forceKill request
 * passes the server id check, runs the stop handler, and sends that handler's result both into the
 * response and to the report callback. Status requests are answered without a stop and list
 * recently stopped servers. The clock is injected as well, so the tests move time by changing a
 * variable instead of waiting. The static helpers map and roundedToHundredths are tested directly
 * with tables of cases.
 */
#include "Companion/CompanionService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/CompanionSockets.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using Op = CompanionRequest::Op;
using ErrorCode = CompanionResponse::ErrorCode;

struct StopCall {
    std::string serverID;
    bool force;
    bool operator==(const StopCall&) const = default;
};

// The callbacks capture this and use the members above the service, so it is declared last: the
// clock and both lists are built before it and destroyed after it.
class CompanionServiceTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
    std::vector<StopCall> stops;
    std::vector<CompanionKillResult> reported;
    CompanionService service{"1.2.3",
                             [this](const std::string& id, bool force) {
                                 stops.push_back({id, force});
                                 CompanionKillResult result;
                                 // The canned stop ends as stale, yet tests below expect ok to be
                                 // true: ok says that the request was carried out, while the kill
                                 // result tells how the stop ended.
                                 result.outcome = CompanionKillResult::Outcome::stale;
                                 result.message = "gone";
                                 result.signal = force ? 9 : 15;
                                 result.server = {0, 0, "?"};
                                 return result;
                             },
                             [this](const CompanionKillResult& result) { reported.push_back(result); },
                             [this] { return now; }};
};

TEST_F(CompanionServiceTest, StatusComesFromTheServiceItself) {
    // The service was built when the clock read 1000 s, so at 1012.345 s its uptime is 12.345 s.
    // Uptime keeps its milliseconds, unlike the seconds of a kill result, which are rounded to
    // hundredths.
    now += std::chrono::milliseconds(12345);
    // "ignored" would fail the id check of a stop request, so this also shows that status does not
    // validate the server id.
    CompanionResponse response = service.handle(CompanionRequest(Op::status, "ignored", "S"));
    ASSERT_TRUE(response.ok);
    ASSERT_TRUE(response.status.has_value());
    EXPECT_DOUBLE_EQ(response.status->uptimeSeconds, 12.345);
    // The uptime was compared with a floating point tolerance above. Setting it to zero lets the
    // whole remaining response be compared for equality, so an unexpected extra field would fail
    // the test.
    response.status->uptimeSeconds = 0;
    EXPECT_EQ(response, CompanionResponse("S", true, std::nullopt, std::nullopt,
                                          CompanionStatus{"1.2.3", 1, static_cast<std::int32_t>(::getpid()), 0}));
    EXPECT_TRUE(stops.empty());
}

// A server the user stopped through any program of ours leaves before the
// stop has finished watching its port: the status names it from the start.
TEST(CompanionServiceRecentStops, StatusNamesStopsUnderWayAndThoseThatSignalledInTheLastHalfMinute) {
    using Outcome = CompanionKillResult::Outcome;
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
    // An optional, so that each case can emplace a fresh service with no remembered stops. The
    // lambdas below hold a reference to the optional and therefore ask whichever service is
    // current.
    std::optional<CompanionService> service;
    std::vector<std::string> namedDuringTheStop;
    auto statusNames = [&] {
        return service->handle(CompanionRequest(Op::status, std::nullopt, "S")).status.value().recentStops;
    };
    auto stopThat = [&](Outcome outcome, std::optional<std::int32_t> signal) {
        // The outcome and signal are copied because this lambda outlives the call to stopThat. It
        // also calls handle again from inside a running kill, so the service must not hold a lock
        // across the stop handler that a status request needs.
        return [&, outcome, signal](const std::string&, bool) {
            namedDuringTheStop = statusNames();
            CompanionKillResult result;
            result.outcome = outcome;
            result.signal = signal;
            return result;
        };
    };
    // In these cases namedAfter goes with the signal, not with success: a server that is still
    // running after signal 15 stays named, while a refused or stale stop, which sent none, drops
    // out as soon as it ends.
    struct Case {
        const char* what;
        Outcome outcome;
        std::optional<std::int32_t> signal;
        bool namedAfter;
    } cases[] = {
        {"terminated", Outcome::terminated, 15, true},
        {"respawned", Outcome::respawned, 15, true},
        {"still running", Outcome::stillRunning, 15, true},
        {"refused before a signal", Outcome::refused, std::nullopt, false},
        {"stale", Outcome::stale, std::nullopt, false},
    };
    const std::string id = "0123456789abcdef";
    for (const auto& c : cases) {
        service.emplace("1.0.0", stopThat(c.outcome, c.signal), CompanionService::OnKill{}, [&] { return now; });
        EXPECT_TRUE(statusNames().empty()) << c.what;
        ASSERT_TRUE(service->handle(CompanionRequest(Op::kill, id, "K")).ok) << c.what;
        EXPECT_EQ(namedDuringTheStop, std::vector<std::string>{id}) << c.what;
        EXPECT_EQ(statusNames(), c.namedAfter ? std::vector<std::string>{id} : std::vector<std::string>{}) << c.what;
    }

    // Named once however often it was asked for, and for 30 s after the end.
    service.emplace("1.0.0", stopThat(Outcome::terminated, 15), CompanionService::OnKill{}, [&] { return now; });
    service->handle(CompanionRequest(Op::kill, id, "1"));
    now += std::chrono::seconds(20);
    // Stopping the same id again renews its time. Without that, the first stop would be 50 s old
    // at the first check after the next step and its id would be missing.
    service->handle(CompanionRequest(Op::forceKill, id, "2"));
    service->handle(CompanionRequest(Op::kill, "fedcba9876543210", "3"));
    EXPECT_EQ(statusNames(), (std::vector<std::string>{id, "fedcba9876543210"}));
    // Both latest stops are now exactly 30 s old and still named, so the limit is inclusive; one
    // millisecond more removes them.
    now += std::chrono::seconds(30);
    EXPECT_EQ(statusNames(), (std::vector<std::string>{id, "fedcba9876543210"}));
    now += std::chrono::milliseconds(1);
    EXPECT_TRUE(statusNames().empty());
}

// However many stops are asked for, a status answer stays far below a frame.
TEST(RecentStops, KeepsTheNewestStopsUpToItsLimit) {
    RecentStops stops;
    // One fixed time for all stops, so that age cannot remove any and the limit alone decides.
    const std::chrono::steady_clock::time_point now{};
    // Ten more stops than fit, each with its own id. Those for i = 0 to 9 must go, leaving
    // 10000010 at the front and the last one added at the back.
    for (std::size_t i = 0; i < RecentStops::limit + 10; ++i) {
        stops.end(stops.begin(std::to_string(10000000 + i), now), true, now);
    }
    auto ids = stops.serverIDs(now);
    ASSERT_EQ(ids.size(), RecentStops::limit);
    EXPECT_EQ(ids.front(), std::to_string(10000000 + 10));
    EXPECT_EQ(ids.back(), std::to_string(10000000 + RecentStops::limit + 9));
}

// Valid ids have 8 to 64 hexadecimal digits, in either case, with fullwidth forms accepted. Length
// counts characters, not bytes: 64 fullwidth digits take 192 bytes in UTF-8 and still pass. The
// zero byte case gives its length explicitly, since the string would otherwise end after "abcd".
TEST_F(CompanionServiceTest, StopRequestsNeedAServerID) {
    struct Case {
        const char* what;
        std::optional<std::string> serverID;
        bool valid;
    } cases[] = {
        {"missing", std::nullopt, false},
        {"empty", "", false},
        {"7 digits", "abcdef1", false},
        {"8 digits", "abcdef12", true},
        {"64 digits", std::string(64, 'F'), true},
        {"65 digits", std::string(65, 'f'), false},
        {"a made id", "0123456789abcdef", true},
        {"hyphen", "0123-4567-89ab", false},
        {"letter beyond f", "0123456g", false},
        {"fullwidth digits", "\uFF10\uFF11\uFF12\uFF13\uFF41\uFF42\uFF21\uFF26", true},
        {"fullwidth g", "\uFF10\uFF11\uFF12\uFF13\uFF41\uFF42\uFF21\uFF47", false},
        {"64 fullwidth digits", [] { std::string s; for (int i = 0; i < 64; ++i) s += "\uFF11"; return s; }(), true},
        {"digit with a combining mark", "0123456\u0301", false},
        {"Arabic-Indic digits", "\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667", false},
        {"not UTF-8", "abcdef1\xff", false},
        {"zero byte", std::string("abcd\0ef12", 9), false},
    };
    for (const auto& c : cases) {
        stops.clear();
        reported.clear();
        // Both operations must apply the same check, hence two calls for a valid id and none for a
        // rejected one, which reaches neither the stop handler nor the report callback.
        for (Op op : {Op::kill, Op::forceKill}) {
            CompanionResponse response = service.handle(CompanionRequest(op, c.serverID, "K"));
            if (c.valid) {
                EXPECT_TRUE(response.ok) << c.what;
                EXPECT_TRUE(response.kill.has_value()) << c.what;
            } else {
                EXPECT_EQ(response, CompanionResponse::failure(ErrorCode::badRequest,
                                                               "serverID must be a server id from the list", "K"))
                    << c.what;
            }
        }
        EXPECT_EQ(stops.size(), c.valid ? 2u : 0u) << c.what;
        EXPECT_EQ(reported.size(), c.valid ? 2u : 0u) << c.what;
    }
}

TEST_F(CompanionServiceTest, StopsCarryForceAndReportTheirResult) {
    CompanionResponse polite = service.handle(CompanionRequest(Op::kill, "abcdef12", "P"));
    CompanionResponse forced = service.handle(CompanionRequest(Op::forceKill, "abcdef12", "F"));
    EXPECT_EQ(stops, (std::vector<StopCall>{{"abcdef12", false}, {"abcdef12", true}}));
    EXPECT_EQ(polite.id, "P");
    EXPECT_EQ(polite.kill->signal, 15);
    EXPECT_EQ(forced.kill->signal, 9);
    // The report callback receives the same results as the responses carry, in the order of the
    // requests.
    EXPECT_EQ(reported, (std::vector<CompanionKillResult>{*polite.kill, *forced.kill}));
}

Server serverOf(std::uint16_t port, std::int32_t pid, std::string name) {
    return testing::makeServer(testing::makeEndpoint(port), testing::makeProcess(pid, std::move(name), std::nullopt),
                               ServerState::active);
}

TEST(CompanionServiceMap, ReportsBecomeWireResultsWithTheirSentences) {
    using Result = KillReport::Result;
    using Outcome = CompanionKillResult::Outcome;
    const Server node = serverOf(3000, 4242, "node");
    const Server placeholder = serverOf(0, 0, "?");
    const CompanionKillResult::Summary nodeSummary{3000, 4242, "node"};
    const std::string stale = "That server is no longer running (or its process changed).";
    // The sentence is built from the pid, name and port for some outcomes, while refused, stale
    // and failed pass their own text through. Signal and warnings are carried over unchanged, and
    // seconds are rounded: 1.625 becomes 1.63 and 0.001 becomes 0. Only the respawned case fills
    // the last field, with the new process.
    struct Case {
        const char* what;
        KillReport report;
        CompanionKillResult expected;
    } cases[] = {
        {"terminated", {Result::terminated(), node, 15, {}, 3.14159},
         {Outcome::terminated, "Stopped node (pid 4242). Port 3000 is free.", 15, {}, 3.14, nodeSummary, std::nullopt}},
        {"respawned", {Result::respawned(serverOf(3000, 4300, "node")), node, 15, {"w"}, 1.625},
         {Outcome::respawned,
          "Stopped pid 4242, but node (pid 4300) is already listening on :3000. Something is restarting it.", 15,
          {"w"}, 1.63, nodeSummary, CompanionKillResult::Summary{3000, 4300, "node"}}},
        {"still running", {Result::stillRunning(), node, 15, {}, 3.004},
         {Outcome::stillRunning, "pid 4242 ignored the request and is still running.", 15, {}, 3, nodeSummary,
          std::nullopt}},
        {"refused", {Result::refused("This process is owned by root."), node, std::nullopt, {}, 0.001},
         {Outcome::refused, "This process is owned by root.", std::nullopt, {}, 0, nodeSummary, std::nullopt}},
        {"stale", {Result::stale(stale), placeholder, std::nullopt, {}, 0.02},
         {Outcome::stale, stale, std::nullopt, {}, 0.02, {0, 0, "?"}, std::nullopt}},
        {"permission denied", {Result::permissionDenied(), node, 9, {}, 0},
         {Outcome::permissionDenied, "The system denied permission to signal pid 4242.", 9, {}, 0, nodeSummary,
          std::nullopt}},
        {"failed", {Result::failed("kill failed (errno 22)"), node, 15, {}, 0},
         {Outcome::failed, "kill failed (errno 22)", 15, {}, 0, nodeSummary, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompanionService::map(c.report), c.expected) << c.what;
    }
}

TEST(CompanionServiceRounding, HundredthsWithHalvesAwayFromZero) {
    // 0.125 is exact in binary, so it is a true half: rounding to even would give 0.12. 2.675 is
    // stored slightly below its decimal value, but times 100 it comes to 267.5 in double
    // arithmetic and so rounds up to 2.68.
    std::pair<double, double> cases[] = {{3.14159, 3.14}, {0.125, 0.13}, {0.004, 0}, {0.005, 0.01},
                                         {2.675, 2.68},   {-0.125, -0.13}, {1.5, 1.5}, {0, 0}};
    for (auto [seconds, expected] : cases) {
        EXPECT_DOUBLE_EQ(CompanionService::roundedToHundredths(seconds), expected) << seconds;
    }
}

}  // namespace
}  // namespace lanternfig
