/*
 * Checks which verdict ProtectionPolicy gives for a process: allowed, warned about or blocked. The
 * first two tests build a policy from fixed account values and a temporary desktop, then feed it
 * identities made by hand, so neither the real account nor the installed programs affect the
 * result. The last two leave that fixture and compare the policy with the account that runs the
 * tests. Processes are plain data here; none is started or inspected.
 */
#include "Companion/ProtectionPolicy.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Support/UserAccount.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

// The table relies on uid 1001 and pid 500 being different from these two values; otherwise its
// "another user" and ordinary cases would meet another rule.
constexpr std::uint32_t ownUid = 1000;
constexpr std::int32_t ownPid = 4000;

// A desktop that has launchers for Slack (in /opt) and for the code snap, and
// for nothing else.
std::shared_ptr<const DesktopApplications> launchers(const testing::TemporaryFolder& temp) {
    // The launcher files are written before DesktopApplications is built from the roots, so the
    // tests don't depend on when it reads them.
    DesktopApplications::Roots roots;
    roots.snapEntries = temp.folder("snapd");
    roots.entryFolders = {temp.folder("applications")};
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next step. The Exec path lies under /opt, which separates this program from /opt/conda in
    // the table: that folder has no launcher and stays allowed.
    std::ofstream(roots.entryFolders[0] / "slack.desktop")
        << "[Desktop Entry]\nType=Application\nExec=/opt/Slack/slack %U\n";
    std::ofstream(roots.snapEntries / "code_code.desktop") << "[Desktop Entry]\nExec=code\n";
    return std::make_shared<const DesktopApplications>(roots);
}

ProtectionPolicy policy(const testing::TemporaryFolder& temp) {
    return ProtectionPolicy{ownUid, ownPid, ProtectionPolicy::defaultSystemPathPrefixes(), "/home/ada",
                            launchers(temp)};
}

// uid and path are optional because the system may reveal neither. The name is the same for every
// identity, so no difference between verdicts can come from it.
ProcessIdentity identity(std::int32_t pid, std::optional<std::uint32_t> uid, std::optional<std::string> path,
                        bool restricted = false) {
    ProcessIdentity p;
    p.pid = pid;
    p.uid = uid;
    p.executablePath = std::move(path);
    p.restricted = restricted;
    p.name = "x";
    return p;
}

// Builds the full warning text, in which the application name is the only part that varies between
// cases.
Protection appWarning(const std::string& name) {
    return Protection::warn({"This belongs to the application \u201C" + name +
                             "\u201D, not a development server. Stopping it may close or break that app."});
}

// Where several rules could match, the expected text shows which one wins. The node path with pid
// 500 is allowed, yet the same path and uid with pid 1 is blocked as init. A restricted process
// with uid 0 gets the restricted text, not the one about root.
TEST(ProtectionPolicy, VerdictsInRuleOrder) {
    const std::string init =
        "This is init (pid 1), the first process of the system. It holds sockets for services like SSH and file "
        "sharing.";
    // Shared by three kinds of case: pid 0, a negative pid and a process marked as restricted.
    const std::string restricted =
        "The system won't let Lanternfig inspect this process, so it belongs to the system or another user.";
    struct Case {
        const char* what;
        ProcessIdentity process;
        // For application paths the expected name is cut from the path. The mount folder
        // .mount_ObsidiAbC123 gives "Obsidi", without the prefix and the last six characters, and
        // Notes.AppImage gives "Notes".
        Protection expected;
    } cases[] = {
        {"pid 1", identity(1, ownUid, "/usr/bin/node"), Protection::blocked(init)},
        {"pid 0, a holder that cannot be seen", identity(0, ownUid, "/usr/bin/node"), Protection::blocked(restricted)},
        {"negative pid", identity(-5, std::nullopt, std::nullopt), Protection::blocked(restricted)},
        {"own pid", identity(ownPid, ownUid, "/usr/bin/node"), Protection::blocked("This is Lanternfig itself.")},
        {"restricted before root", identity(500, 0u, "/usr/bin/x", true), Protection::blocked(restricted)},
        {"root", identity(500, 0u, "/usr/bin/node"), Protection::blocked("This process is owned by root.")},
        {"another user", identity(500, 1001u, "/usr/bin/node"),
         Protection::blocked("This process belongs to another user.")},
        {"no uid, no path", identity(500, std::nullopt, std::nullopt), Protection::allowed()},
        {"no path", identity(500, ownUid, std::nullopt), Protection::allowed()},
        {"sshd", identity(500, ownUid, "/usr/sbin/sshd"),
         Protection::blocked("This is part of the operating system (/usr/sbin/sshd).")},
        {"systemd helper", identity(500, ownUid, "/usr/lib/systemd/systemd-resolved"),
         Protection::blocked("This is part of the operating system (/usr/lib/systemd/systemd-resolved).")},
        {"node in /usr/bin", identity(500, ownUid, "/usr/bin/node"), Protection::allowed()},
        {"python in /usr/local/bin", identity(500, ownUid, "/usr/local/bin/python3"), Protection::allowed()},
        {"/opt application", identity(500, ownUid, "/opt/Slack/slack"), appWarning("Slack")},
        {"/opt folder without a launcher", identity(500, ownUid, "/opt/conda/bin/python"), Protection::allowed()},
        {"file directly under /opt", identity(500, ownUid, "/opt/tool"), Protection::allowed()},
        {"snap", identity(500, ownUid, "/snap/code/172/usr/share/code/code"), appWarning("code")},
        {"snap without a launcher", identity(500, ownUid, "/snap/node/9001/bin/node"), Protection::allowed()},
        {"system flatpak", identity(500, ownUid, "/var/lib/flatpak/app/org.gimp.GIMP/x86_64/stable/active/files/bin/gimp"),
         appWarning("org.gimp.GIMP")},
        {"user flatpak", identity(500, ownUid, "/home/ada/.local/share/flatpak/app/com.example.App/current/files/bin/app"),
         appWarning("com.example.App")},
        {"~/Applications folder", identity(500, ownUid, "/home/ada/Applications/Editor/bin/editor"), appWarning("Editor")},
        {"~/Applications AppImage", identity(500, ownUid, "/home/ada/Applications/Notes.AppImage"), appWarning("Notes")},
        {"AppImage mount", identity(500, ownUid, "/tmp/.mount_ObsidiAbC123/obsidian"), appWarning("Obsidi")},
        {"another user's Applications", identity(500, ownUid, "/home/bob/Applications/Editor/bin/editor"),
         Protection::allowed()},
    };
    // Declared before the policy, so the launcher folders outlive it.
    testing::TemporaryFolder temp;
    auto p = policy(temp);
    for (const auto& c : cases) EXPECT_EQ(p.evaluate(c.process), c.expected) << c.what;
}

TEST(ProtectionPolicy, PrefixListIsConfigurable) {
    testing::TemporaryFolder temp;
    // With no prefixes, sshd is no longer a system path, and as it matches no application form
    // either, it is allowed.
    ProtectionPolicy open{ownUid, ownPid, {}, "/home/ada", launchers(temp)};
    EXPECT_EQ(open.evaluate(identity(500, ownUid, "/usr/sbin/sshd")), Protection::allowed());
    // The same path only gets a warning in the table above. Making /opt/ a system prefix turns
    // that into a block.
    ProtectionPolicy strict{ownUid, ownPid, {"/opt/"}, "/home/ada", launchers(temp)};
    EXPECT_EQ(strict.evaluate(identity(500, ownUid, "/opt/Slack/slack")).kind, Protection::Kind::blocked)
        << "the system-path rule comes before the application warning";
}

TEST(ProtectionPolicy, CurrentUsesTheRealAccount) {
    auto current = ProtectionPolicy::current();
    EXPECT_EQ(current.currentUID, getuid());
    EXPECT_EQ(current.ownPID, getpid());
    EXPECT_EQ(current.systemPathPrefixes, ProtectionPolicy::defaultSystemPathPrefixes());
    // The node path would be allowed for another pid of this user, so the verdict must come from
    // the pid. If the tests run as root, this also needs the own-pid rule to come before the root
    // rule.
    EXPECT_EQ(current.evaluate(identity(getpid(), getuid(), "/usr/bin/node")),
              Protection::blocked("This is Lanternfig itself."));
}

TEST(ProtectionPolicy, DesktopApplicationTestUsesTheAccountsHome) {
    // These three checks don't need a home directory, so they come before the possible skip and
    // run on every account.
    EXPECT_TRUE(ProtectionPolicy::isUserFacingApp("/var/lib/flatpak/app/org.gimp.GIMP/current/active/files/bin/gimp"));
    EXPECT_FALSE(ProtectionPolicy::isUserFacingApp("/usr/bin/node"));
    EXPECT_FALSE(ProtectionPolicy::isUserFacingApp("/opt/tool"));
    auto home = realHomeDirectory();
    // GTEST_SKIP returns from the test, so home is dereferenced below only when it has a value.
    if (!home) GTEST_SKIP() << "this account has no home directory";
    EXPECT_TRUE(ProtectionPolicy::isUserFacingApp(*home + "/Applications/Editor/bin/editor"));
    EXPECT_TRUE(ProtectionPolicy::isUserFacingApp(*home + "/.local/share/flatpak/app/org.example.App/x/bin/app"));
}

}  // namespace
}  // namespace lanternfig
