/*
 * Checks two functions of the protocol: which socket paths are tried, and in what order, and what
 * a new request id looks like. The path test is a table in which the facts about each folder are
 * passed in as plain values, so a link or another user's folder can be described without creating
 * one. The id test draws a hundred ids and checks their form and that none repeats.
 */
#include "Companion/CompanionProtocol.h"

#include <gtest/gtest.h>
#include <set>

namespace lanternfig {
namespace {

using CompanionProtocol::RuntimeFolder;

// The Companion serves at the first place; its clients look at each in turn.
TEST(CompanionProtocol, SocketPlacesAreAPrivateRuntimeFolderOfTheUserThenTheStateFolder) {
    const std::string runtime = "/run/user/1000/lanternfig/companion.sock";
    const std::string state = "/home/ada/.local/state/lanternfig/companion.sock";
    // With no state folder named, the path is built from the home folder: /home/ada gives the
    // value of state above.
    const std::optional<std::string> noStateHome;
    using Paths = std::vector<std::string>;
    struct Case {
        const char* what;
        // The values are the path, whether it is a directory itself, its owner's uid and its mode.
        // A folder counts only if it passes on all four: 0700 is accepted, while 0755 drops it
        // from the list.
        std::optional<RuntimeFolder> runtime;
        // An absolute value replaces the home-based folder, and its trailing slash is not doubled.
        // A relative one counts as absent.
        std::optional<std::string> stateHome;
        std::string home;
        // Order matters, and the list is empty when neither place can be used.
        Paths expected;
    } cases[] = {
        {"private runtime folder", RuntimeFolder{"/run/user/1000", true, 1000, 0700}, noStateHome, "/home/ada",
         {runtime, state}},
        {"trailing slash", RuntimeFolder{"/run/user/1000/", true, 1000, 0700}, noStateHome, "/home/ada",
         {runtime, state}},
        {"no runtime folder", std::nullopt, noStateHome, "/home/ada", {state}},
        {"relative", RuntimeFolder{"run/user/1000", true, 1000, 0700}, noStateHome, "/home/ada", {state}},
        {"empty", RuntimeFolder{"", true, 1000, 0700}, noStateHome, "/home/ada", {state}},
        {"not a directory (a link)", RuntimeFolder{"/run/user/1000", false, 1000, 0700}, noStateHome, "/home/ada",
         {state}},
        {"another user's", RuntimeFolder{"/run/user/1001", true, 1001, 0700}, noStateHome, "/home/ada", {state}},
        {"shared /tmp", RuntimeFolder{"/tmp", true, 0, 01777}, noStateHome, "/home/ada", {state}},
        {"readable by others", RuntimeFolder{"/run/user/1000", true, 1000, 0755}, noStateHome, "/home/ada",
         {state}},
        {"home with trailing slash", std::nullopt, noStateHome, "/home/ada/", {state}},
        {"the state folder named", RuntimeFolder{"/run/user/1000", true, 1000, 0755}, "/srv/ada/state/",
         "/home/ada", {"/srv/ada/state/lanternfig/companion.sock"}},
        {"a relative state folder is ignored", std::nullopt, "state", "/home/ada", {state}},
        {"runtime folder without a home", RuntimeFolder{"/run/user/1000", true, 1000, 0700}, noStateHome, "",
         {runtime}},
        {"no home", std::nullopt, noStateHome, "", {}},
        {"relative home", RuntimeFolder{"/tmp", true, 0, 01777}, noStateHome, "home/ada", {}},
    };
    for (const auto& c : cases) {
        // The last argument is the uid the runtime folder must belong to, so the folder owned by
        // 1001 is passed over despite its mode of 0700.
        EXPECT_EQ(CompanionProtocol::socketPaths(c.runtime, c.stateHome, c.home, 1000), c.expected) << c.what;
    }
}

TEST(CompanionProtocol, RequestIDsAreFreshUpperCaseUUIDs) {
    auto isCanonical = [](const std::string& id) {
        // The length is tested first, which keeps the fixed indexes in range. Index 14 is the
        // version digit, 4 for a random UUID, and index 19 the variant digit, whose top two bits
        // are 10: hence 8, 9, A or B.
        if (id.size() != 36 || id[14] != '4' || std::string("89AB").find(id[19]) == std::string::npos) return false;
        for (std::size_t i = 0; i < id.size(); ++i) {
            bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            // Hyphens must stand at exactly these four places, and lower-case hex digits fail.
            if (hyphen ? id[i] != '-' : std::string("0123456789ABCDEF").find(id[i]) == std::string::npos) return false;
        }
        return true;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = CompanionProtocol::newRequestID();
        EXPECT_TRUE(isCanonical(id)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so a single repeated id would leave 99.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace lanternfig
