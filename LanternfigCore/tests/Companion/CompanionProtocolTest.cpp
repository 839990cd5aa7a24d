#include "Companion/CompanionProtocol.h"

#include <gtest/gtest.h>
#include <set>

namespace lanternfig {
namespace {

using CompanionProtocol::RuntimeFolder;

TEST(CompanionProtocol, SocketPathUsesOnlyAPrivateRuntimeFolderOfTheUser) {
    const std::string fallback = "/home/ada/.local/state/lanternfig/companion.sock";
    struct Case {
        const char* what;
        std::optional<RuntimeFolder> runtime;
        std::string home;
        std::optional<std::string> expected;
    } cases[] = {
        {"private runtime folder", RuntimeFolder{"/run/user/1000", true, 1000, 0700}, "/home/ada",
         "/run/user/1000/lanternfig/companion.sock"},
        {"trailing slash", RuntimeFolder{"/run/user/1000/", true, 1000, 0700}, "/home/ada",
         "/run/user/1000/lanternfig/companion.sock"},
        {"no runtime folder", std::nullopt, "/home/ada", fallback},
        {"relative", RuntimeFolder{"run/user/1000", true, 1000, 0700}, "/home/ada", fallback},
        {"empty", RuntimeFolder{"", true, 1000, 0700}, "/home/ada", fallback},
        {"not a directory (a link)", RuntimeFolder{"/run/user/1000", false, 1000, 0700}, "/home/ada", fallback},
        {"another user's", RuntimeFolder{"/run/user/1001", true, 1001, 0700}, "/home/ada", fallback},
        {"shared /tmp", RuntimeFolder{"/tmp", true, 0, 01777}, "/home/ada", fallback},
        {"readable by others", RuntimeFolder{"/run/user/1000", true, 1000, 0755}, "/home/ada", fallback},
        {"home with trailing slash", std::nullopt, "/home/ada/", fallback},
        {"runtime folder without a home", RuntimeFolder{"/run/user/1000", true, 1000, 0700}, "",
         "/run/user/1000/lanternfig/companion.sock"},
        {"no home", std::nullopt, "", std::nullopt},
        {"relative home", RuntimeFolder{"/tmp", true, 0, 01777}, "home/ada", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompanionProtocol::socketPath(c.runtime, c.home, 1000), c.expected) << c.what;
    }
}

TEST(CompanionProtocol, RequestIDsAreFreshUpperCaseUUIDs) {
    auto isCanonical = [](const std::string& id) {
        if (id.size() != 36 || id[14] != '4' || std::string("89AB").find(id[19]) == std::string::npos) return false;
        for (std::size_t i = 0; i < id.size(); ++i) {
            bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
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
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace lanternfig
