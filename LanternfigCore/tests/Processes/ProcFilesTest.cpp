/*
 * Checks, on literal strings, the functions that turn the text of /proc files into values, so the
 * results depend neither on the machine nor on a running process. A record or line that is
 * malformed or absent must give an empty optional, which the tests tell apart from a real 0 such
 * as root's uid. Command lines, path suffixes and names have no such failure value: they come back
 * empty or unchanged. The stat cases for names and states share one tail, so that only the part
 * under test differs between them.
 */
#include "Processes/ProcFiles.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

// Fields 3 to 22 of a stat line: state, parent 4242, then filler, start 987654.
std::string statTail(char state = 'S') {
    // The start is field 22, the twentieth value here. Three more values follow it, so a parser
    // that took the last one would fail.
    return std::string(1, state) + " 4242 10 10 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 987654 1000 50 18446744073709551615\n";
}

TEST(ProcStat, NameIsReadUpToTheLastParenthesis) {
    // Only the last ')' ends the name, since a process may put parentheses and spaces in it.
    // Stopping at the first one in "17 (x) S 1 2 3) S 4242 ..." would give the name "x" and the
    // parent 1. The byte E9 alone is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
    struct Case {
        std::string text;
        std::string name;
    } cases[] = {
        {"17 (node) " + statTail(), "node"},
        {"17 (a) (b) " + statTail(), "a) (b"},
        {"17 (x) S 1 2 3) " + statTail(), "x) S 1 2 3"},
        {"17 () " + statTail(), ""},
        {"17 (caf\xE9) " + statTail(), "caf\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto stat = ProcFiles::parseStat(c.text);
        ASSERT_TRUE(stat) << c.text;
        EXPECT_EQ(stat->pid, 17);
        EXPECT_EQ(stat->name, c.name);
        EXPECT_EQ(stat->state, 'S');
        EXPECT_EQ(stat->parentPid, 4242);
        // Parent and start lie on either side of many fields, so a wrong end of the name shifts
        // them and shows here.
        EXPECT_EQ(stat->startTicks, 987654u) << c.text;
    }
}

// State X (dead) counts as a zombie just as Z does.
TEST(ProcStat, ZombiesAndMalformedRecords) {
    EXPECT_TRUE(ProcFiles::parseStat("9 (z) " + statTail('Z'))->isZombie());
    EXPECT_TRUE(ProcFiles::parseStat("9 (x) " + statTail('X'))->isZombie());
    EXPECT_FALSE(ProcFiles::parseStat("9 (r) " + statTail('R'))->isZombie());

    // Field 9 holds the kernel's flags; 0x4 is set once the process has begun to exit.
    auto running = ProcFiles::parseStat("9 (r) " + statTail('R'));
    EXPECT_EQ(running->flags, 4194560u);
    EXPECT_FALSE(running->isExiting());
    std::string exiting = statTail('R');
    // 4194564 is 4194560 + 4: only the exit bit is added and the other flags stay as they were.
    exiting.replace(exiting.find("4194560"), 7, "4194564");
    EXPECT_TRUE(ProcFiles::parseStat("9 (r) " + exiting)->isExiting());

    // The last four records run complete to field 22, so each can be refused only for the one
    // fault named beside it.
    const char* malformed[] = {
        "",
        "17 node S 1",                           // no parentheses
        "17 (node) S 4242 10 10",                // cut before the start time
        "(node) " ,                              // no pid
        "x (node) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5",  // pid not a number
        "17 (node) S -- 10 10 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5",  // parent not a number
        "17 (node) SS 1 10 10 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5",  // state of two letters
        "17 (node) S 1 10 10 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 -5",  // negative start
    };
    for (const char* text : malformed) EXPECT_FALSE(ProcFiles::parseStat(text)) << text;
}

// The line holds the real, effective, saved and filesystem uid in that order, so 1001 is the
// second number. A line with the real uid alone is refused rather than used in its place.
TEST(ProcStatus, EffectiveUidFromTheUidLine) {
    EXPECT_EQ(ProcFiles::parseStatusUid("Name:\tnode\nUmask:\t0022\nUid:\t1000\t1001\t1000\t1000\nGid:\t1000\n"), 1001u);
    EXPECT_EQ(ProcFiles::parseStatusUid("Uid:\t0\t0\t0\t0"), 0u);
    EXPECT_FALSE(ProcFiles::parseStatusUid("Name:\tnode\nGid:\t1\t1\t1\t1\n"));
    EXPECT_FALSE(ProcFiles::parseStatusUid("Uid:\t1000\n"));
    EXPECT_FALSE(ProcFiles::parseStatusUid("Uid:\tx\ty\n"));
}

// A tracer of 0 means that nobody traces the process; a missing line or a word in place of the
// number gives no answer at all.
TEST(ProcStatus, TracerFromTheTracerPidLine) {
    EXPECT_EQ(ProcFiles::parseStatusTracerPid("Name:\tnode\nPPid:\t1\nTracerPid:\t4242\nUid:\t0\t0\t0\t0\n"), 4242);
    EXPECT_EQ(ProcFiles::parseStatusTracerPid("TracerPid:\t0"), 0);
    EXPECT_FALSE(ProcFiles::parseStatusTracerPid("Name:\tnode\nPPid:\t1\n"));
    EXPECT_FALSE(ProcFiles::parseStatusTracerPid("TracerPid:\tx\n"));
}

TEST(ProcCommandLine, SplitsAtNulsAndRepairsText) {
    using V = std::vector<std::string>;
    // The byte counts are needed because a std::string made from a plain literal would end at the
    // first NUL. NULs at the end add no empty arguments, but one between two arguments does:
    // "node", NUL, NUL, "server.js" has an empty argument in the middle.
    struct Case {
        std::string bytes;
        V arguments;
    } cases[] = {
        {std::string("node\0server.js\0", 15), V{"node", "server.js"}},
        {std::string("node\0\0server.js\0", 16), V{"node", "", "server.js"}},
        {std::string("nginx: worker process\0\0\0\0", 25), V{"nginx: worker process"}},
        {"retitled without nul", V{"retitled without nul"}},
        {"", V{}},
        {std::string("\0\0", 2), V{}},
        {std::string("py\xFF\0", 4), V{"py\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcFiles::parseCommandLine(c.bytes), c.arguments);
}

TEST(ProcSmallFormats, BootTimeStartTimeExecutableAndSocketLinks) {
    EXPECT_EQ(ProcFiles::parseBootTime("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000u);
    EXPECT_FALSE(ProcFiles::parseBootTime("cpu 1\nprocesses 9\n"));
    EXPECT_FALSE(ProcFiles::parseBootTime("btime soon\n"));

    // Whole seconds, truncated: 250 ticks at 100 per second are 2 s.
    EXPECT_EQ(ProcFiles::startTimeSeconds(1700000000, 250, 100), 1700000002u);
    // 299 ticks are 2.99 s, which still count as 2: rounding would give 1700000003.
    EXPECT_EQ(ProcFiles::startTimeSeconds(1700000000, 299, 100), 1700000002u);

    EXPECT_EQ(ProcFiles::stripDeletedSuffix("/usr/bin/node (deleted)"), "/usr/bin/node");
    EXPECT_EQ(ProcFiles::stripDeletedSuffix("/usr/bin/node"), "/usr/bin/node");
    // With nothing before the suffix it is left alone, as stripping it would leave an empty path.
    EXPECT_EQ(ProcFiles::stripDeletedSuffix(" (deleted)"), " (deleted)");

    EXPECT_EQ(ProcFiles::socketInode("socket:[123456]"), 123456u);
    // These fail on the prefix, the missing digits, the missing bracket or a letter among the
    // digits.
    const char* notSockets[] = {"pipe:[123]", "socket:[]", "socket:[12", "socket:[1x]", "/dev/null", "anon_inode:[eventfd]"};
    for (const char* link : notSockets) EXPECT_FALSE(ProcFiles::socketInode(link)) << link;
}

// The kernel's 15-byte name is completed from the executable's file name, or
// else from the first argument's, only where one of them continues it.
TEST(ProcName, CutOffNamesAreCompletedFromTheExecutableOrTheFirstArgument) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* kernelName;
        std::optional<std::string> executable;
        std::optional<Args> commandLine;
        const char* expected;
    };
    // The executable's file name is tried before the first argument's, and later arguments are not
    // tried: "next-server (v15.1.0)" in second place completes nothing. Directories are dropped
    // first, so the .bin path yields "webpack-dev-server". "short" has 5 bytes and was never cut
    // off, so "shortcut" must not replace it although it begins the same.
    const Case cases[] = {
        {"lanternfig-test", "/build/bin/lanternfig-test-listener", Args{"x"}, "lanternfig-test-listener"},
        {"next-server (v1", "/usr/bin/node", Args{"next-server (v15.1.0)"}, "next-server (v15.1.0)"},
        {"next-server (v1", std::nullopt, Args{"next-server (v15.1.0)", "--port"}, "next-server (v15.1.0)"},
        {"webpack-dev-ser", "/usr/bin/node", Args{"/srv/app/node_modules/.bin/webpack-dev-server"},
         "webpack-dev-server"},
        {"lanternfig-test", "/build/bin/lanternfig-test-listener", Args{"lanternfig-test-other"},
         "lanternfig-test-listener"},
        {"next-server (v1", "/usr/bin/node", Args{"node", "next-server (v15.1.0)"}, "next-server (v1"},
        {"next-server (v1", "/usr/bin/node", Args{"other-title"}, "next-server (v1"},
        {"next-server (v1", "/usr/bin/node", std::nullopt, "next-server (v1"},
        {"next-server (v1", "/usr/bin/node", Args{"next-server (v1"}, "next-server (v1"},
        {"short", "/usr/bin/shortcut", Args{"shortcut"}, "short"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcFiles::completeName(c.kernelName, c.executable, c.commandLine), c.expected)
            << c.kernelName << " / " << c.executable.value_or("-");
    }
}

}  // namespace
}  // namespace lanternfig
