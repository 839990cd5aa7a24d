#include "Companion/DesktopApplications.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Companion/Killer.h"
#include "Monitoring/ListPresenter.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// A whole desktop inside a temporary folder: /opt, /snap, snapd's exported
// entries, two application folders and a program folder. Time is a counter
// the test moves.
struct TemporaryDesktop {
    TemporaryFolder temp;
    // Canonical, so links into it resolve to the same text.
    fs::path opt = fs::canonical(temp.folder("opt"));
    fs::path snap = temp.folder("snap");
    fs::path snapd = temp.folder("snapd/desktop/applications");
    fs::path shareHome = temp.folder("home/.local/share/applications");
    fs::path shareSystem = temp.folder("usr/share/applications");
    fs::path bin = temp.folder("usr/bin");
    std::chrono::steady_clock::time_point now{};

    DesktopApplications::Roots roots() const {
        DesktopApplications::Roots r;
        r.opt = opt.string() + "/";
        r.snap = snap.string() + "/";
        r.snapEntries = snapd;
        r.entryFolders = {shareHome, shareSystem};
        r.programFolders = {bin};
        return r;
    }
    std::shared_ptr<const DesktopApplications> applications() {
        return std::make_shared<const DesktopApplications>(roots(), std::chrono::seconds(1), [this] { return now; });
    }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    void entry(const fs::path& folder, const std::string& name, const std::string& keys) const {
        write(folder / name, "[Desktop Entry]\nType=Application\nName=" + name + "\n" + keys + "\n");
    }
};

// Which executables count as a desktop application's, against what the
// desktop has launchers for.
TEST(DesktopApplications, CountsOnlyWhatTheDesktopHasLaunchersFor) {
    TemporaryDesktop desktop;
    const std::string opt = desktop.opt.string();
    const std::string snap = desktop.snap.string();
    desktop.write(desktop.snapd / "code_code.desktop", "[Desktop Entry]\nExec=/snap/bin/code\n");
    desktop.entry(desktop.shareSystem, "editor.desktop", "Exec=" + opt + "/editor/bin/editor %F");
    desktop.entry(desktop.shareHome, "my-tool.desktop", "Exec=\"" + opt + "/My Tool/bin/my tool\" --new-window %U");
    desktop.entry(desktop.shareSystem, "viewer.desktop", "Exec=viewer-wrapper\nTryExec=" + opt + "/viewer/viewer");
    // A launcher in the program folder that leads into /opt, as many packages install them.
    desktop.write(desktop.opt / "browser/chrome", "#!/bin/sh\n");
    fs::create_symlink(desktop.opt / "browser/chrome", desktop.bin / "browser");
    desktop.entry(desktop.shareSystem, "browser.desktop", "Exec=browser %U");
    // Broken, deleted or unreadable entries are skipped without harm to the others.
    desktop.entry(desktop.shareSystem, "broken.desktop", "Exec=\"" + opt + "/broken/bin/broken");
    desktop.entry(desktop.shareSystem, "deleted.desktop", "Exec=" + opt + "/deleted/run\nHidden=true");
    desktop.write(desktop.shareSystem / "notes.txt", "Exec=" + opt + "/notes/run\n");
    fs::create_directories(desktop.shareSystem / "folder.desktop");
    fs::create_symlink(desktop.temp.path() / "nowhere", desktop.shareSystem / "dangling.desktop");
    // An application folder that cannot be listed: a file in its place, and
    // one without permissions (which only bites when the test is not root).
    desktop.write(desktop.temp.path() / "not-a-folder", "x");
    fs::create_directories(desktop.temp.path() / "locked");
    desktop.entry(desktop.temp.path() / "locked", "locked.desktop", "Exec=" + opt + "/locked/run");
    fs::permissions(desktop.temp.path() / "locked", fs::perms::none);

    auto roots = desktop.roots();
    roots.entryFolders.push_back(desktop.temp.path() / "not-a-folder");
    roots.entryFolders.push_back(desktop.temp.path() / "locked");
    roots.entryFolders.push_back(desktop.temp.path() / "missing");
    const DesktopApplications applications(roots);
    const bool root = ::geteuid() == 0;

    struct Case {
        std::string path;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {snap + "/code/172/usr/share/code/code", "code"},
        {snap + "/node/9001/bin/node", std::nullopt},
        {opt + "/conda/bin/python", std::nullopt},
        {opt + "/editor/bin/editor", "editor"},
        {opt + "/editor/lib/helper", "editor"},
        {opt + "/My Tool/bin/my tool", "My Tool"},
        {opt + "/viewer/viewer", "viewer"},
        {opt + "/browser/chrome", "browser"},
        {opt + "/broken/bin/broken", std::nullopt},
        {opt + "/deleted/run", std::nullopt},
        {opt + "/notes/run", std::nullopt},
        {opt + "/locked/run", root ? std::optional<std::string>("locked") : std::nullopt},
        {opt + "/editor", std::nullopt},
        {"/usr/bin/node", std::nullopt},
        {"/var/lib/flatpak/app/org.gimp.GIMP/current/active/files/bin/gimp", "org.gimp.GIMP"},
        {"/home/ada/Applications/Notes.AppImage", "Notes"},
        {"/tmp/.mount_ObsidiAbC123/obsidian", "Obsidi"},
    };
    for (const Case& c : cases) EXPECT_EQ(applications.appName(c.path, "/home/ada"), c.name) << c.path;
    fs::permissions(desktop.temp.path() / "locked", fs::perms::owner_all);  // so the folder can be removed
}

TEST(DesktopApplications, ReadsLaunchersAgainOnlyWhenTheirFolderChanges) {
    TemporaryDesktop desktop;
    const std::string server = desktop.opt.string() + "/tool/bin/server";
    auto applications = desktop.applications();
    EXPECT_FALSE(applications->appName(server, std::nullopt));

    // A launcher that arrives is seen once the next look at the folders is due.
    struct stat before {};
    ASSERT_EQ(::stat(desktop.shareSystem.c_str(), &before), 0);
    desktop.entry(desktop.shareSystem, "tool.desktop", "Exec=" + server);
    EXPECT_FALSE(applications->appName(server, std::nullopt)) << "not looked at again within a second";
    desktop.now += std::chrono::seconds(1);
    EXPECT_EQ(applications->appName(server, std::nullopt), "tool");

    // What is known is not read again while the folders keep their times: a
    // launcher removed behind an unchanged time goes unnoticed...
    ASSERT_EQ(::stat(desktop.shareSystem.c_str(), &before), 0);
    fs::remove(desktop.shareSystem / "tool.desktop");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, desktop.shareSystem.c_str(), times, 0), 0);
    desktop.now += std::chrono::seconds(5);
    EXPECT_EQ(applications->appName(server, std::nullopt), "tool");
    // ...and noticed once the folder's time moves.
    const struct timespec later[2] = {{before.st_mtim.tv_sec + 10, 0}, {before.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, desktop.shareSystem.c_str(), later, 0), 0);
    desktop.now += std::chrono::seconds(1);
    EXPECT_FALSE(applications->appName(server, std::nullopt));

    // A folder that appears counts as a change too.
    fs::remove_all(desktop.snapd);
    desktop.now += std::chrono::seconds(1);
    EXPECT_FALSE(applications->appName(desktop.snap.string() + "/app/1/app", std::nullopt));
    desktop.write(desktop.snapd / "app_app.desktop", "[Desktop Entry]\nExec=app\n");
    desktop.now += std::chrono::seconds(1);
    EXPECT_EQ(applications->appName(desktop.snap.string() + "/app/1/app", std::nullopt), "app");
}

ProcessIdentity desktopProcess(std::int32_t pid, const std::string& path) {
    ProcessIdentity p;
    p.pid = pid;
    p.startTime = 1'700'000'000;
    p.name = path.substr(path.rfind('/') + 1);
    p.executablePath = path;
    p.uid = 1000;
    return p;
}

Server desktopServer(std::uint16_t port, ProcessIdentity process) {
    return Server(Endpoint{port, Scheme::http, Exposure::loopback, {"127.0.0.1"}}, std::move(process), std::nullopt,
                  std::nullopt, std::nullopt, ServerState::active, Timestamp{}, Timestamp{});
}

// A developer's server under /opt is listed and stopped without a word; once
// the desktop has a launcher for that folder it is an application's server:
// hidden by default, and stopping it warns.
TEST(DesktopApplications, DecideWhatTheListHidesAndWhatAStopWarnsAbout) {
    TemporaryDesktop desktop;
    const Server server = desktopServer(5173, desktopProcess(4400, desktop.opt.string() + "/tool/bin/server"));
    const Server node = desktopServer(3000, desktopProcess(4401, "/usr/bin/node"));
    auto stop = [&](const std::shared_ptr<const DesktopApplications>& applications) {
        bool alive = true;
        Killer killer{ProtectionPolicy{1000, 900, ProtectionPolicy::defaultSystemPathPrefixes(), "/home/ada",
                                       applications},
                      [&] { return alive ? std::vector{server, node} : std::vector{node}; },
                      [&](std::int32_t) -> std::optional<ProcessIdentity> { return server.process; },
                      [&](std::int32_t, std::optional<std::uint64_t>) { return alive; },
                      [&](const ProcessIdentity&, int) {
                          alive = false;
                          return SignalAttempt{};
                      },
                      [](double) {},
                      3.0,
                      0.0,
                      0.1,
                      [] { return Timestamp::fromSeconds(1'700'000'100); }};
        return killer.kill(server.id, false);
    };

    auto without = desktop.applications();
    EXPECT_EQ(ListPresenter::apply({server, node}, ListOptions{}, *without).size(), 2u);
    EXPECT_EQ(ListPresenter::hiddenCount({server, node}, ListOptions{}, *without), 0);
    KillReport plain = stop(without);
    EXPECT_EQ(plain.result, KillReport::Result::terminated());
    EXPECT_TRUE(plain.warnings.empty());

    desktop.entry(desktop.shareHome, "tool.desktop", "Exec=" + server.process.executablePath.value());
    auto with = desktop.applications();
    EXPECT_EQ(ListPresenter::apply({server, node}, ListOptions{}, *with).size(), 1u);
    EXPECT_EQ(ListPresenter::hiddenReason(server, ListOptions{}, *with), ListPresenter::HiddenReason::desktopApp);
    EXPECT_TRUE(ListPresenter::isVisible(server, ListOptions{.showDesktopApps = true}, *with));
    KillReport warned = stop(with);
    EXPECT_EQ(warned.result, KillReport::Result::terminated());
    EXPECT_EQ(warned.warnings, std::vector<std::string>{"This belongs to the application \u201Ctool\u201D, not a "
                                                        "development server. Stopping it may close or break that "
                                                        "app."});
}

TEST(DesktopApplications, SystemRootsFollowTheEnvironment) {
    testing::ScopedEnvironment dataHome("XDG_DATA_HOME", "/data/home");
    testing::ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/one:relative:/two/");
    testing::ScopedEnvironment path("PATH", "/bin/a::/bin/b");
    const auto roots = DesktopApplications::Roots::system();
    EXPECT_EQ(roots.entryFolders, (std::vector<fs::path>{"/data/home/applications", "/one/applications",
                                                         "/two/applications"}));
    EXPECT_EQ(roots.programFolders, (std::vector<fs::path>{"/bin/a", "/bin/b"}));
    EXPECT_EQ(roots.opt, "/opt/");
    EXPECT_EQ(roots.snap, "/snap/");
    EXPECT_EQ(roots.snapEntries, "/var/lib/snapd/desktop/applications");
}

}  // namespace
}  // namespace lanternfig
