#include "Stopping/StopUnavailable.h"

#include <gtest/gtest.h>

#include "Shortcuts/ServerService.h"

namespace lanternfig {
namespace {

// What the rows' muted Stop says for each answer of the Companion: nothing
// while it serves or before it was asked, else the stop card's sentence.
TEST(StopUnavailable, SaysWhyForEveryAnswerThatIsNotAYes) {
    struct Case {
        const char* name;
        CompanionAvailability answer;
        std::string why;
    };
    const std::string unavailable(StopUnavailable::notAvailableText);
    const Case cases[] = {
        {"it serves", CompanionAvailability::available({"1.0.0", 1, 77, 12.5}), ""},
        {"not asked yet", CompanionAvailability::unknown(), ""},
        {"nothing listens", CompanionAvailability::notInstalled(), ServerService::noCompanionText},
        {"no usable answer", CompanionAvailability::unreachable("timed out"), unavailable},
        // This test program was not replaced while it ran.
        {"it refuses this program", CompanionAvailability::refused("Not allowed: caller check"), unavailable},
    };
    for (const Case& c : cases) EXPECT_EQ(StopUnavailable::why(c.answer), c.why) << c.name;
    EXPECT_EQ(StopUnavailable::why(true), ServerService::noCompanionText);
    EXPECT_EQ(StopUnavailable::why(false), unavailable);
}

}  // namespace
}  // namespace lanternfig
