/*
 * Checks the panel's opacity in ghost mode. It fades when the mode is on and there is no pointer
 * inside, no key window and no prompt; otherwise it is fully opaque.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Panel/GhostMode.h"

namespace lanternfig {
namespace {

TEST(GhostMode, Alpha) {
    struct Case {
        const char* name;
        bool enabled, pointerInside, isKeyWindow, hasPrompt;
        double opacity;
        double expected;
    } cases[] = {
        {"faded, opacity below the range", true, false, false, false, 0.05, 0.2},
        {"faded, opacity above the range", true, false, false, false, 0.95, 0.9},
        {"faded, opacity inside the range", true, false, false, false, 0.5, 0.5},
        {"faded, the range's ends", true, false, false, false, 0.2, 0.2},
        {"faded, the range's upper end", true, false, false, false, 0.9, 0.9},
        {"faded, opacity that is no number", true, false, false, false, std::nan(""), 0.4},
        {"ghost mode off", false, false, false, false, 0.3, 1},
        {"pointer inside", true, true, false, false, 0.3, 1},
        {"key window", true, false, true, false, 0.3, 1},
        {"prompt shown", true, false, false, true, 0.3, 1},
    };
    // Faded opacity is held between 0.2 and 0.9, so 0.05 gives 0.2. NaN has no place in that range
    // and gives 0.4 instead.
    for (const auto& c : cases) {
        EXPECT_EQ(GhostMode::alpha(c.enabled, c.pointerInside, c.isKeyWindow, c.hasPrompt, c.opacity), c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace lanternfig
