#include "Shortcuts/BrowserOpener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport/TemporaryFolder.h"

namespace lanternfig {
namespace {

// A stand-in xdg-open first on the PATH: it records its arguments, one per
// line, and exits with `status`.
class FakeOpener {
public:
    explicit FakeOpener(int status) {
        auto script = bin_.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log().string()
                              << "'\nexit " << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    std::filesystem::path log() const { return bin_.path() / "opened"; }
    std::string opened() const {
        std::ifstream in(log());
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::string path() const { return bin_.path().string(); }

private:
    testing::TemporaryFolder bin_;
};

Url urlOf(const char* text) { return *Url::parse(text); }

TEST(BrowserOpener, OnlyWebAddressesReachTheOpenerAsOneArgument) {
    FakeOpener opener(0);
    testing::ScopedEnvironment path("PATH", opener.path() + ":/usr/bin:/bin");
    EXPECT_TRUE(BrowserOpener::open(urlOf("http://localhost:5173")));
    EXPECT_TRUE(BrowserOpener::open(urlOf("https://[::1]:8443/a?b=c&d=$(id)")));
    EXPECT_FALSE(BrowserOpener::open(urlOf("file:///etc/passwd")));
    EXPECT_FALSE(BrowserOpener::open(urlOf("javascript:alert(1)")));
    EXPECT_EQ(opener.opened(), "http://localhost:5173\nhttps://[::1]:8443/a?b=c&d=$(id)\n");
}

TEST(BrowserOpener, AFailingOrMissingOpenerIsNotOpened) {
    FakeOpener failing(4);
    {
        testing::ScopedEnvironment path("PATH", failing.path());
        EXPECT_FALSE(BrowserOpener::open(urlOf("http://localhost:3000")));
    }
    testing::TemporaryFolder empty;
    testing::ScopedEnvironment path("PATH", empty.path().string());
    EXPECT_FALSE(BrowserOpener::open(urlOf("http://localhost:3000")));
}

}  // namespace
}  // namespace lanternfig
