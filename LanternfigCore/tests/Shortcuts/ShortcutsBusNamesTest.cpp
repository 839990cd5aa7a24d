/*
 * Checks that failure kinds survive the trip to a bus error name and back, and that names from
 * elsewhere give no kind.
 */
#include "Shortcuts/ShortcutsBus.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

TEST(ShortcutsBusNames, EveryFailureHasANameThatReadsBack) {
    using Kind = IntentFailure::Kind;
    EXPECT_EQ(ShortcutsBus::errorName(Kind::notRunning), "dev.lanternfig.Lanternfig.Error.NotRunning");
    EXPECT_EQ(ShortcutsBus::errorName(Kind::blocked), "dev.lanternfig.Lanternfig.Error.Protected");
    // Covers each kind only while the enumerators count up from 0 without gaps and failed stays
    // last; add new kinds before it.
    for (int raw = 0; raw <= static_cast<int>(Kind::failed); ++raw) {
        auto kind = static_cast<Kind>(raw);
        EXPECT_EQ(ShortcutsBus::kindOfErrorName(ShortcutsBus::errorName(kind)), kind) << raw;
    }
    for (const char* foreign : {"org.freedesktop.DBus.Error.ServiceUnknown", "dev.lanternfig.Lanternfig.Error.",
                                "dev.lanternfig.Lanternfig.Error.Nope", "NotRunning"}) {
        EXPECT_EQ(ShortcutsBus::kindOfErrorName(foreign), std::nullopt) << foreign;
    }
}

}  // namespace
}  // namespace lanternfig
