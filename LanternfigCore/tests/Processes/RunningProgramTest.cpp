#include <gtest/gtest.h>

#include "Processes/RunningProgram.h"

namespace lanternfig {
namespace {

// Restarting mends only a refusal for an update: a program the Companion
// does not admit at all keeps hearing why, updated or not.
TEST(RunningProgram, OnlyARefusalForAnUpdateIsMendedByARestart) {
    const std::string replacedCopy =
        "Not allowed: the calling process runs a copy of /usr/bin/lanternfig-app that was replaced since it started "
        "(pid 42)";
    const std::string notTheApp =
        "Not allowed: the calling process is not the Lanternfig app (/home/u/copy/lanternfig-app (deleted) pid 42)";
    struct Case {
        const char* what;
        const std::string& message;
        bool replaced;
        bool mended;
    } cases[] = {
        {"an admitted program updated under it", replacedCopy, true, true},
        {"a copy the Companion never admits, updated under it", notTheApp, true, false},
        {"a copy the Companion never admits", notTheApp, false, false},
        // The Companion's word about another process is not this one's.
        {"the same words, this program unchanged", replacedCopy, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunningProgram::restartMendsRefusal(c.message, c.replaced), c.mended);
    }
    EXPECT_FALSE(RunningProgram::thisProgramReplaced());
}

}  // namespace
}  // namespace lanternfig
