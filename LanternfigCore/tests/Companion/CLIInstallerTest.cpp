/*
 * Runs the command-line tool's installer against a throwaway folder tree and checks both the
 * result it reports and what it leaves on disk. The fixture makes an executable tool and names the
 * link to it, but leaves the home folder uncreated, so a test arranges whatever should already be
 * there. The path tests at the end need no files: they check which home folder is chosen and
 * whether a folder is on PATH.
 */
#include "Companion/CLIInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <fstream>

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using CLIInstaller::Result;

class CLIInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/lanternfig-cli-XXXXXX";
        root = mkdtemp(pattern);
        tool = root / "app/bin/lanternfig";
        fs::create_directories(tool.parent_path());
        writeFile(tool, "#!/bin/sh\n");
        // The installer refuses a tool that is not executable.
        fs::permissions(tool, fs::perms::owner_all);
        bin = CLIInstaller::defaultDirectory(root / "home");
        link = bin / "lanternfig";
    }
    // remove_all deletes symbolic links without following them, so links to programs outside root
    // do no harm to their targets.
    void TearDown() override { fs::remove_all(root); }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next step.
    static void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    fs::path root, tool, bin, link;
};

TEST_F(CLIInstallerTest, InstallsOnceThenFindsItInstalled) {
    EXPECT_FALSE(fs::exists(bin.parent_path())) << "~/.local does not exist yet";
    EXPECT_EQ(CLIInstaller::install(tool, bin, "lanternfig"), Result::installed(link.string()));
    EXPECT_EQ(fs::read_symlink(link), tool);
    EXPECT_EQ(CLIInstaller::install(tool, bin, "lanternfig"), Result::alreadyInstalled(link.string()));
}

// The first two targets count as ours although the test never creates them. The second does not
// even end in the command's name, so comparing the last part of the path would not be enough to
// recognise it.
TEST_F(CLIInstallerTest, ReplacesOnlyItsOwnEarlierLinks) {
    fs::create_directories(bin);
    struct Case {
        const char* what;
        std::string target;
        Result expected;
    } cases[] = {
        {"earlier copy of the tool", "/old/place/bin/lanternfig", Result::replacedOldLink(link.string())},
        {"dangling link of ours", "/gone/Lanternfig/tool", Result::replacedOldLink(link.string())},
        {"someone else's program", "/usr/bin/python3",
         Result::blocked(link.string() + " already points to /usr/bin/python3. Remove it first if you want to replace it.")},
    };
    for (const auto& c : cases) {
        // Removes the link itself, not its target, and does nothing on the first round, when there
        // is no link yet.
        fs::remove(link);
        fs::create_symlink(c.target, link);
        EXPECT_EQ(CLIInstaller::install(tool, bin, "lanternfig"), c.expected) << c.what;
        // A blocked install must leave the old target in place; any other result must have moved
        // the link to the tool.
        fs::path expectedTarget = c.expected.kind == Result::Kind::blocked ? fs::path(c.target) : tool;
        EXPECT_EQ(fs::read_symlink(link), expectedTarget) << c.what;
    }
    for (const auto& entry : fs::directory_iterator(bin)) {
        EXPECT_EQ(entry.path().filename(), "lanternfig") << "no temporary link is left behind";
    }
}

TEST_F(CLIInstallerTest, RefusesARegularFileAndLeavesItAlone) {
    fs::create_directories(bin);
    writeFile(link, "mine");
    EXPECT_EQ(CLIInstaller::install(tool, bin, "lanternfig"),
              Result::blocked(link.string() +
                              " already exists and is not a link. Remove it first if you want to replace it."));
    std::ifstream in(link);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "mine");
}

// Here the source and the link are the same path, so making the link would replace the tool with a
// link to itself.
TEST_F(CLIInstallerTest, ToolInstalledIntoTheFolderItselfCountsAsInstalled) {
    fs::create_directories(bin);
    fs::copy_file(tool, link);
    EXPECT_EQ(CLIInstaller::install(link, bin, "lanternfig"), Result::alreadyInstalled(link.string()));
    // symlink_status does not follow links, so a link put in the file's place would be noticed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << "left as it is";
    // The same file spelled with an extra "." must also be recognised, which a plain comparison of
    // path text would miss.
    EXPECT_EQ(CLIInstaller::install(bin / "." / "lanternfig", bin, "lanternfig"),
              Result::alreadyInstalled(link.string()));
}

// What the Companion's window shows before anyone presses its button: the
// command is in place exactly when an install would find nothing to do.
TEST_F(CLIInstallerTest, InstalledLinkIsWhatAnInstallWouldLeaveAlone) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool installed;
    } cases[] = {
        {"nothing there", [] {}, false},
        {"a link to the tool", [&] { fs::create_symlink(tool, link); }, true},
        {"an earlier link of ours", [&] { fs::create_symlink("/old/place/bin/lanternfig", link); }, false},
        {"a link to another program", [&] { fs::create_symlink("/usr/bin/python3", link); }, false},
        {"another file of that name", [&] { writeFile(link, "mine"); }, false},
        {"a link to the tool, which is gone",
         [&] {
             fs::create_symlink(tool, link);
             fs::rename(tool, root / "moved");
         },
         false},
    };
    for (const auto& c : cases) {
        fs::remove_all(bin);
        fs::create_directories(bin);
        // Puts the tool back if an earlier case moved it away, so the cases do not depend on their
        // order.
        if (!fs::exists(tool)) fs::rename(root / "moved", tool);
        c.arrange();
        auto expected = c.installed ? std::optional(link.string()) : std::nullopt;
        // Asked before install runs, because install may create or replace the link and so change
        // the answer.
        EXPECT_EQ(CLIInstaller::installedLink(tool, bin, "lanternfig"), expected) << c.what;
        // With the tool gone, install refuses for that reason alone, so there is nothing to
        // compare.
        if (fs::exists(tool)) {
            EXPECT_EQ(CLIInstaller::install(tool, bin, "lanternfig").kind == Result::Kind::alreadyInstalled,
                      c.installed)
                << c.what;
        }
    }
    if (!fs::exists(tool)) fs::rename(root / "moved", tool);
    fs::remove_all(bin);
    fs::create_directories(bin);
    fs::copy_file(tool, link);
    EXPECT_EQ(CLIInstaller::installedLink(link, bin, "lanternfig"), link.string()) << "the tool itself";
}

TEST_F(CLIInstallerTest, MissingToolIsRefusedBeforeAnyFolderIsMade) {
    EXPECT_EQ(CLIInstaller::install(root / "app/bin/absent", bin, "lanternfig"),
              Result::blocked("The command-line tool is missing from this app."));
    // Takes away the execute permission; the file itself is still there.
    fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
    if (geteuid() != 0) {  // root may execute anything
        EXPECT_EQ(CLIInstaller::install(tool, bin, "lanternfig").kind, Result::Kind::blocked) << "not executable";
    }
    // Holds for root too: the second install is skipped then, since it could succeed and create
    // the folder.
    EXPECT_FALSE(fs::exists(root / "home"));
}

TEST_F(CLIInstallerTest, UncreatableFolderNamesTheFolder) {
    // A regular file in the folder's place makes creation fail even for root, which a permission
    // change would not.
    writeFile(root / "home", "a file where the home folder should be");
    auto result = CLIInstaller::install(tool, bin, "lanternfig");
    EXPECT_EQ(result.kind, Result::Kind::blocked);
    // Only the start is compared, because the reason after the colon can vary between systems.
    EXPECT_TRUE(result.text.starts_with("Could not create " + bin.string() + ": ")) << result.text;
}

// The variable wins only if it is an absolute path; empty, relative and "~" values fall back to
// the account's folder. That must be absolute as well, or the result is "/".
TEST(CLIInstallerPath, InstallHomePrefersAnAbsoluteHomeVariable) {
    struct Case {
        const char* variable;
        std::optional<std::string> account;
        const char* home;
    } cases[] = {
        {"/tmp/sandbox-home", "/home/me", "/tmp/sandbox-home"},
        {nullptr, "/home/me", "/home/me"},
        {"", "/home/me", "/home/me"},
        {"relative/home", "/home/me", "/home/me"},
        {"~", "/home/me", "/home/me"},
        {nullptr, std::nullopt, "/"},
        {"relative", "also/relative", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLIInstaller::installHome(c.variable, c.account), fs::path(c.home))
            << (c.variable ? c.variable : "(unset)");
    }
}

// Entries are compared whole after normalising: "/home/me/x/../.local/bin/" loses "x/.." and the
// final slash and matches, while ".local/bin2" does not match by its beginning. Empty entries
// match nothing.
TEST(CLIInstallerPath, MatchesNormalisedEntries) {
    struct Case {
        const char* path;
        bool expected;
    } cases[] = {
        {"/usr/bin::/home/me/.local/bin", true},
        {"/home/me/./.local/bin", true},
        {"/home/me/x/../.local/bin/", true},
        {"/usr/bin:/opt/bin", false},
        {"", false},
        {":::", false},
        {"/home/me/.local/bin2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLIInstaller::isOnPath("/home/me/.local/bin", c.path), c.expected) << c.path;
    }
}

}  // namespace
}  // namespace lanternfig
