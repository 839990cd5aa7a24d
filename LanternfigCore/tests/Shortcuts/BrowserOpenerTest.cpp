/*
 * Checks that BrowserOpener hands web addresses to the xdg-open found on PATH and reports whether
 * that worked. Each test puts its own opener, or none, on PATH, calls open for a plain yes or no
 * or attempt for an outcome with a sentence, and most then look at what the opener recorded.
 */
#include "Shortcuts/BrowserOpener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/FakeOpener.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::FakeOpener;

// The text has to be one that Url::parse accepts, as the result is dereferenced unchecked.
Url openerUrl(const char* text) { return *Url::parse(text); }

TEST(BrowserOpener, OnlyWebAddressesReachTheOpenerAsOneArgument) {
    FakeOpener opener(0);
    testing::ScopedEnvironment path("PATH", opener.path() + ":/usr/bin:/bin");
    EXPECT_TRUE(BrowserOpener::open(openerUrl("http://localhost:5173")));
    EXPECT_TRUE(BrowserOpener::open(openerUrl("https://[::1]:8443/a?b=c&d=$(id)")));
    EXPECT_FALSE(BrowserOpener::open(openerUrl("file:///etc/passwd")));
    EXPECT_FALSE(BrowserOpener::open(openerUrl("javascript:alert(1)")));
    // The record holds only the two web addresses, and $(id) and & arrive as written, which shows
    // that no shell expanded them on the way.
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

// The opener gets standard input, output and error alone: descriptors this
// program holds without close-on-exec (the phone sync's sockets) stay here.
TEST(BrowserOpener, TheOpenerInheritsNoDescriptorOfTheCaller) {
    testing::TemporaryFolder bin;
    const auto seen = bin.path() / "descriptors";
    const auto script = bin.path() / "xdg-open";
    // The stream is a temporary, so the file is written and closed at the end of this statement;
    // Linux refuses to run a script that is still open for writing. $$ is the shell's own process
    // id, so the list shows the descriptors the script itself holds.
    std::ofstream(script) << "#!/bin/sh\nls /proc/$$/fd > '" << seen.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The system folders come after the script's own, so that it is found first and can still find
    // ls.
    testing::ScopedEnvironment path("PATH", bin.path().string() + ":/usr/bin:/bin");
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);  // as Asio opens its sockets
    ASSERT_GE(held, 0);
    EXPECT_TRUE(BrowserOpener::open(openerUrl("http://localhost:5173")));
    ::close(held);
    std::ifstream in(seen);
    std::vector<std::string> descriptors;
    for (std::string fd; in >> fd;) descriptors.push_back(fd);
    // An empty list would let the count below pass without proving anything.
    EXPECT_FALSE(descriptors.empty());
    EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), std::to_string(held)), 0)
        << "the opener holds descriptor " << held;
}

// Each way a hand-over fails says what failed, for the person who asked.
TEST(BrowserOpener, AFailureSaysWhatFailed) {
    const Url address = openerUrl("http://localhost:3000");
    testing::TemporaryFolder empty;
    {
        testing::ScopedEnvironment path("PATH", empty.path().string());
        EXPECT_EQ(BrowserOpener::attempt(address),
                  (BrowserOpener::Outcome{false, "Couldn't open http://localhost:3000: no program to open web "
                                                 "addresses was found (xdg-open is not installed)."}));
    }
    // Status 3 has a sentence of its own, about a missing browser; 4 gets a general one with its
    // number.
    const std::pair<int, const char*> statuses[] = {
        {3, "Couldn't open http://localhost:3000: no browser was found to open it (xdg-open exit status 3)."},
        {4, "Couldn't open http://localhost:3000: xdg-open reported a failure (exit status 4)."},
    };
    for (const auto& [status, sentence] : statuses) {
        FakeOpener failing(status);
        testing::ScopedEnvironment path("PATH", failing.path());
        EXPECT_EQ(BrowserOpener::attempt(address), (BrowserOpener::Outcome{false, sentence})) << status;
        EXPECT_EQ(failing.opened(), "http://localhost:3000\n") << "it was asked, once";
    }
    FakeOpener working(0);
    testing::ScopedEnvironment path("PATH", working.path());
    EXPECT_EQ(BrowserOpener::attempt(address), (BrowserOpener::Outcome{true, ""}));
    EXPECT_FALSE(BrowserOpener::attempt(openerUrl("file:///etc/passwd")).failure.empty());
    // The record still holds just the one line from the successful attempt above.
    EXPECT_EQ(working.opened(), "http://localhost:3000\n") << "a file address never reaches the opener";
}

}  // namespace
}  // namespace lanternfig
