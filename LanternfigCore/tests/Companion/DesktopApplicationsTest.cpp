#include "Companion/DesktopApplications.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "Companion/Killer.h"
#include "Monitoring/ListPresenter.h"
#include "testing/Servers.h"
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

// Sets a folder's modification time to `seconds` since 1970.
void setFolderTime(const fs::path& folder, std::int64_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0) << folder;
}

TEST(DesktopApplications, ReadsLaunchersAgainOnlyWhenTheirFolderChanges) {
    TemporaryDesktop desktop;
    const std::string server = desktop.opt.string() + "/tool/bin/server";
    auto applications = desktop.applications();
    for (const auto& folder : desktop.roots().entryFolders) setFolderTime(folder, 1'600'000'000);
    setFolderTime(desktop.snapd, 1'600'000'000);
    EXPECT_FALSE(applications->appName(server, std::nullopt));

    // A launcher that arrives is seen once the next look at the folders is due.
    desktop.entry(desktop.shareSystem, "tool.desktop", "Exec=" + server);
    EXPECT_FALSE(applications->appName(server, std::nullopt)) << "not looked at again within a second";
    desktop.now += std::chrono::seconds(1);
    EXPECT_EQ(applications->appName(server, std::nullopt), "tool");
    // A folder changed moments ago is read again at the next look, since a
    // second change within the same tick of its clock would not move its time.
    struct stat fresh {};
    ASSERT_EQ(::stat(desktop.shareSystem.c_str(), &fresh), 0);
    fs::remove(desktop.shareSystem / "tool.desktop");
    const struct timespec sameTime[2] = {fresh.st_mtim, fresh.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, desktop.shareSystem.c_str(), sameTime, 0), 0);
    desktop.now += std::chrono::seconds(1);
    EXPECT_FALSE(applications->appName(server, std::nullopt));
    desktop.entry(desktop.shareSystem, "tool.desktop", "Exec=" + server);
    setFolderTime(desktop.shareSystem, 1'600'000'100);
    desktop.now += std::chrono::seconds(1);
    EXPECT_EQ(applications->appName(server, std::nullopt), "tool");

    // Settled folders are not read again while they keep their times: a
    // launcher removed behind an unchanged time goes unnoticed...
    fs::remove(desktop.shareSystem / "tool.desktop");
    setFolderTime(desktop.shareSystem, 1'600'000'100);
    desktop.now += std::chrono::seconds(5);
    EXPECT_EQ(applications->appName(server, std::nullopt), "tool");
    // ...and noticed once the folder's time moves.
    setFolderTime(desktop.shareSystem, 1'600'000'200);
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

// A server of the account with uid 1000, run from `path`.
Server desktopServer(std::uint16_t port, std::int32_t pid, const std::string& path) {
    ProcessIdentity process = testing::makeProcess(pid, path.substr(path.rfind('/') + 1));
    process.executablePath = path;
    process.uid = 1000;
    return testing::makeServer(testing::makeEndpoint(port), process, ServerState::active);
}

// A developer's server under /opt is listed and stopped without a word; once
// the desktop has a launcher for that folder it is an application's server:
// hidden by default, and stopping it warns.
TEST(DesktopApplications, DecideWhatTheListHidesAndWhatAStopWarnsAbout) {
    TemporaryDesktop desktop;
    const Server server = desktopServer(5173, 4400, desktop.opt.string() + "/tool/bin/server");
    const Server node = desktopServer(3000, 4401, "/usr/bin/node");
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

    auto listedWith = [](std::shared_ptr<const DesktopApplications> applications) {
        ListPresenter::Context context = ListPresenter::Context::standard();
        context.applications = std::move(applications);
        return context;
    };
    auto without = desktop.applications();
    const auto plainList = listedWith(without);
    EXPECT_EQ(ListPresenter::apply({server, node}, ListOptions{}, plainList).size(), 2u);
    EXPECT_EQ(ListPresenter::hiddenCount({server, node}, ListOptions{}, plainList), 0);
    KillReport plain = stop(without);
    EXPECT_EQ(plain.result, KillReport::Result::terminated());
    EXPECT_TRUE(plain.warnings.empty());

    desktop.entry(desktop.shareHome, "tool.desktop", "Exec=" + server.process.executablePath.value());
    auto with = desktop.applications();
    const auto appList = listedWith(with);
    EXPECT_EQ(ListPresenter::apply({server, node}, ListOptions{}, appList).size(), 1u);
    EXPECT_EQ(ListPresenter::hiddenReason(server, ListOptions{}, appList), ListPresenter::HiddenReason::desktopApp);
    EXPECT_TRUE(ListPresenter::isVisible(server, ListOptions{.showDesktopApps = true}, appList));
    KillReport warned = stop(with);
    EXPECT_EQ(warned.result, KillReport::Result::terminated());
    EXPECT_EQ(warned.warnings, std::vector<std::string>{"This belongs to the application \u201Ctool\u201D, not a "
                                                        "development server. Stopping it may close or break that "
                                                        "app."});
}

// The list pass, the stop path and the Companion ask from their own threads
// while packages come and go.
TEST(DesktopApplicationsConcurrency, ManyThreadsAskWhileLaunchersChange) {
    TemporaryDesktop desktop;
    const std::string server = desktop.opt.string() + "/tool/bin/server";
    const std::string snapped = desktop.snap.string() + "/app/1/app";
    const DesktopApplications applications(desktop.roots(), std::chrono::milliseconds(0));
    std::atomic<bool> done{false};
    std::atomic<int> answers{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t) {
        askers.emplace_back([&] {
            while (!done) {
                auto name = applications.appName(server, std::nullopt);
                auto snap = applications.appName(snapped, std::nullopt);
                if ((!name || *name == "tool") && (!snap || *snap == "app")) ++answers;
            }
        });
    }
    // Each round waits for a fresh answer, so the askers really read while the
    // launchers change, however late their threads get to run.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto waitForAnswersAbove = [&](int count) {
        while (answers.load() <= count && std::chrono::steady_clock::now() < giveUpAt) std::this_thread::yield();
    };
    for (int round = 0; round < 50; ++round) {
        waitForAnswersAbove(answers.load());
        desktop.entry(desktop.shareSystem, "tool.desktop", "Exec=" + server);
        desktop.write(desktop.snapd / "app_app.desktop", "[Desktop Entry]\n");
        fs::remove(desktop.shareSystem / "tool.desktop");
        fs::remove(desktop.snapd / "app_app.desktop");
    }
    desktop.entry(desktop.shareSystem, "tool.desktop", "Exec=" + server);
    done = true;
    for (auto& asker : askers) asker.join();
    EXPECT_GT(answers.load(), 0);
    EXPECT_EQ(applications.appName(server, std::nullopt), "tool");
    EXPECT_FALSE(applications.appName(snapped, std::nullopt));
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
