// Which hellos are answered at once and which wait for the end of their
// phone's second, and how many askers a phone may have waiting.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Sync/Host/HeldHellos.h"

using namespace lanternfig;

namespace {

// Every time in these tests is an offset from this instant, so a test reads as seconds within one
// phone's second.
const Timestamp firstHello = Timestamp::fromSeconds(1.8e9);
constexpr double heldInterval = 1;

// Without an id the hello is named after its connection, so two calls with the same way compare
// equal. A test passes an id when it must tell two hellos of one connection apart.
HeldHellos::Asker askerOn(std::uint64_t way, std::string id = "") {
    return HeldHellos::Asker{id.empty() ? "hello-" + std::to_string(way) : std::move(id), way};
}

// With no closed connection to drop, only age can decide who makes room.
bool everyWayOpen(std::uint64_t) { return true; }

}  // namespace

TEST(HeldHellos, EachPhonesHellosAreAnsweredAtOnceOrTogetherWhenItsSecondEnds) {
    using Arrival = HeldHellos::Arrival;
    struct Step {
        const char* what;
        std::string phone;
        std::optional<std::uint64_t> way;
        // The offsets are multiples of an eighth, which a double holds exactly, so the expected
        // waits can be compared with ==.
        double at;  // seconds after firstHello
        // First whether to answer now, then the seconds after which a timer must run; nullopt
        // means that no new timer is to be started.
        Arrival expected;
    };
    const Step steps[] = {
        {"a phone's first hello", "ada", 1, 0.0, {true, std::nullopt}},
        {"another within its second waits; the timer runs to its end", "ada", 2, 0.5, {false, 0.5}},
        {"a third waits behind the same timer", "ada", 3, 0.75, {false, std::nullopt}},
        {"another phone is not held back", "bea", 9, 0.75, {true, std::nullopt}},
        {"the first connection asks again: still one timer", "ada", 1, 0.875, {false, std::nullopt}},
        {"at the second's end a hello is answered with all those held", "ada", 4, 1.0, {true, std::nullopt}},
        {"a clock set back answers at once", "bea", 9, 0.25, {true, std::nullopt}},
    };
    // One object serves all the steps, so each row depends on those before it: ada's wait of 0.5
    // follows from her answer at 0.0.
    HeldHellos hellos(heldInterval);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const Timestamp now = firstHello + step.at;
        HeldHellos::Asker asker{std::string(step.what), step.way};
        EXPECT_EQ(hellos.arrived(step.phone, asker, now, everyWayOpen), step.expected);
        // Taking is what marks the phone as answered at this time and starts its next second, so
        // it follows each immediate answer and is left out while hellos wait.
        if (step.expected.answerNow) hellos.take(step.phone, now);
    }
}

TEST(HeldHellos, WhatIsHeldIsTakenOncePerConnectionByItsNewestHello) {
    HeldHellos hellos(heldInterval);
    hellos.arrived("ada", askerOn(1), firstHello, everyWayOpen);
    hellos.take("ada", firstHello);
    EXPECT_EQ(hellos.dueIn("ada", firstHello + 0.1), std::nullopt) << "nothing held";

    hellos.arrived("ada", askerOn(1, "first"), firstHello + 0.1, everyWayOpen);
    hellos.arrived("ada", askerOn(2), firstHello + 0.2, everyWayOpen);
    hellos.arrived("ada", askerOn(1, "again"), firstHello + 0.3, everyWayOpen);
    // A transport that names no connection: one answer, by the newest hello.
    hellos.arrived("ada", HeldHellos::Asker{"no way 1", std::nullopt}, firstHello + 0.4, everyWayOpen);
    hellos.arrived("ada", HeldHellos::Asker{"no way 2", std::nullopt}, firstHello + 0.5, everyWayOpen);
    // The second began at 0.0 and ends at 1.0, so at 0.5 half of it is left.
    EXPECT_DOUBLE_EQ(*hellos.dueIn("ada", firstHello + 0.5), 0.5);
    // Zero, not nullopt: the hellos are still held and are due now.
    EXPECT_EQ(hellos.dueIn("ada", firstHello + 1.0), 0.0);

    // Five held hellos become three askers. A connection keeps the place of its first hello but is
    // answered by its newest, so "again" stands ahead of the second connection.
    const std::vector<HeldHellos::Asker> expected{askerOn(1, "again"), askerOn(2), {"no way 2", std::nullopt}};
    EXPECT_EQ(hellos.take("ada", firstHello + 1.0), expected);
    EXPECT_EQ(hellos.heldFor("ada"), 0u);
    // Taken at 1.0: the next hello waits for 2.0, whatever the timer did.
    hellos.timerEnded("ada");
    EXPECT_EQ(hellos.arrived("ada", askerOn(5), firstHello + 1.5, everyWayOpen), (HeldHellos::Arrival{false, 0.5}));
}

TEST(HeldHellos, AStrangerCyclingConnectionsPushesOutOnlyClosedOnes) {
    HeldHellos hellos(heldInterval);
    hellos.arrived("ada", askerOn(1), firstHello, everyWayOpen);
    hellos.take("ada", firstHello);
    // The phone's own connection asks first, then a stranger opens and
    // closes connection after connection in its name.
    hellos.arrived("ada", askerOn(1, "the phone"), firstHello + 0.1, everyWayOpen);
    std::set<std::uint64_t> open{1};
    const auto isOpen = [&](std::uint64_t way) { return open.contains(way); };
    // Ways start at 100 so that none is the phone's own. At each arrival only connection 1 and the
    // newcomer are open, so there is a closed one to drop once the places are full.
    for (std::uint64_t way = 100; way < 100 + 10 * HeldHellos::maxAskersPerPhone; ++way) {
        open.insert(way);
        hellos.arrived("ada", askerOn(way), firstHello + 0.2, isOpen);
        open.erase(way);
    }
    EXPECT_LE(hellos.heldFor("ada"), HeldHellos::maxAskersPerPhone);
    const auto held = hellos.take("ada", firstHello + 1.1);
    EXPECT_EQ(held.front(), askerOn(1, "the phone"));

    // When every held connection is open, the oldest makes room.
    hellos.forget("ada");
    // The reset lets the same start time be used again, with none of the askers above left over.
    hellos.arrived("ada", askerOn(1), firstHello, everyWayOpen);
    hellos.take("ada", firstHello);
    // One asker more than there is room for, all within the second: way 1 is pushed out, and ways
    // 2 to the maximum plus one remain in order.
    for (std::uint64_t way = 1; way <= HeldHellos::maxAskersPerPhone + 1; ++way) {
        hellos.arrived("ada", askerOn(way), firstHello + 0.5, everyWayOpen);
    }
    const auto full = hellos.take("ada", firstHello + 1.0);
    // Fatal on a mismatch, because front and back need a vector that isn't empty.
    ASSERT_EQ(full.size(), HeldHellos::maxAskersPerPhone);
    EXPECT_EQ(full.front(), askerOn(2));
    EXPECT_EQ(full.back(), askerOn(HeldHellos::maxAskersPerPhone + 1));
}

TEST(HeldHellos, AForgottenPhoneHoldsNothingAndStartsAfresh) {
    HeldHellos hellos(heldInterval);
    hellos.arrived("ada", askerOn(1), firstHello, everyWayOpen);
    hellos.take("ada", firstHello);
    EXPECT_EQ(hellos.arrived("ada", askerOn(2), firstHello + 0.5, everyWayOpen), (HeldHellos::Arrival{false, 0.5}));
    hellos.forget("ada");
    EXPECT_EQ(hellos.heldFor("ada"), 0u);
    EXPECT_EQ(hellos.dueIn("ada", firstHello + 0.6), std::nullopt);
    // The old second would have lasted until 1.0; answering at 0.6 shows that the time of the last
    // answer was forgotten along with the held hello.
    EXPECT_EQ(hellos.arrived("ada", askerOn(3), firstHello + 0.6, everyWayOpen), (HeldHellos::Arrival{true, std::nullopt}));
}
