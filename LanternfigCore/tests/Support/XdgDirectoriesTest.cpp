/*
 * Checks how configHome picks the configuration folder from two optional strings: an absolute
 * first value wins, an unset, empty or relative one falls back to .config under the home folder,
 * and with neither value there is no folder.
 */
#include "Support/XdgDirectories.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

TEST(XdgDirectoriesConfig, FollowsTheBaseDirectoryRules) {
    struct Case {
        std::optional<std::string> xdgConfigHome;
        std::optional<std::string> home;
        std::optional<std::string> expected;
    } cases[] = {
        {"/x/config", "/home/ann", "/x/config"},
        {std::nullopt, "/home/ann", "/home/ann/.config"},
        {"", "/home/ann", "/home/ann/.config"},
        {"relative/config", "/home/ann", "/home/ann/.config"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto folder = XdgDirectories::configHome(c.xdgConfigHome, c.home);
        // An absent folder becomes nullopt, so it compares directly.
        EXPECT_EQ(folder ? std::optional(folder->string()) : std::nullopt, c.expected)
            << c.xdgConfigHome.value_or("(unset)") << " / " << c.home.value_or("(none)");
    }
}

}  // namespace
}  // namespace lanternfig
