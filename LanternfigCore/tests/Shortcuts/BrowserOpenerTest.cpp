#include "Shortcuts/BrowserOpener.h"

#include <gtest/gtest.h>

#include "testing/FakeOpener.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::FakeOpener;

Url openerUrl(const char* text) { return *Url::parse(text); }

TEST(BrowserOpener, OnlyWebAddressesReachTheOpenerAsOneArgument) {
    FakeOpener opener(0);
    testing::ScopedEnvironment path("PATH", opener.path() + ":/usr/bin:/bin");
    EXPECT_TRUE(BrowserOpener::open(openerUrl("http://localhost:5173")));
    EXPECT_TRUE(BrowserOpener::open(openerUrl("https://[::1]:8443/a?b=c&d=$(id)")));
    EXPECT_FALSE(BrowserOpener::open(openerUrl("file:///etc/passwd")));
    EXPECT_FALSE(BrowserOpener::open(openerUrl("javascript:alert(1)")));
    EXPECT_EQ(opener.opened(), "http://localhost:5173\nhttps://[::1]:8443/a?b=c&d=$(id)\n");
}

TEST(BrowserOpener, AFailingOrMissingOpenerIsNotOpened) {
    FakeOpener failing(4);
    {
        testing::ScopedEnvironment path("PATH", failing.path());
        EXPECT_FALSE(BrowserOpener::open(openerUrl("http://localhost:3000")));
    }
    testing::TemporaryFolder empty;
    testing::ScopedEnvironment path("PATH", empty.path().string());
    EXPECT_FALSE(BrowserOpener::open(openerUrl("http://localhost:3000")));
}

}  // namespace
}  // namespace lanternfig
