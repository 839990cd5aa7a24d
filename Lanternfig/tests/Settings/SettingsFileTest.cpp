#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "Settings/SettingsFile.h"
#include "Settings/SettingsStore.h"
#include "Settings/SettingsWriterChild.h"
#include "Support/FileReading.h"
#include "Support/LoginItem.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using lanternfig::testing::ChildProcess;
using lanternfig::testing::ScopedEnvironment;
using lanternfig::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::unique_ptr<SettingsStore> storeAt(const fs::path& file, LoginTarget login = {}) {
    return std::make_unique<SettingsStore>(std::make_unique<SettingsFile>(file), std::move(login));
}

}  // namespace

TEST(SettingsFile, ChangesArePrivateAndSurviveARestart) {
    TemporaryFolder temp;
    fs::path file = temp.path() / "config" / "lanternfig" / "settings.json";
    storeAt(file)->setPollInterval(9);
    EXPECT_EQ(permissionsOf(file.parent_path()), 0700u);
    EXPECT_EQ(permissionsOf(file), 0600u);
    EXPECT_EQ(storeAt(file)->pollInterval(), 9);
}

TEST(SettingsFile, ACorruptFileGivesDefaultsAndIsKeptAside) {
    const char* contents[] = {R"({"pollInterval": 9, "density": "ca)", "", "[1, 2]", "\xff\xfe garbage"};
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        TemporaryFolder temp;
        fs::path file = temp.path() / "settings.json";
        { std::ofstream(file) << content; }
        auto store = storeAt(file);
        EXPECT_EQ(store->pollInterval(), 3);
        EXPECT_EQ(store->density(), Density::compact);
        EXPECT_EQ(readFileOrThrow(file.string() + ".corrupt"), content);
        store->setPollInterval(4);
        EXPECT_EQ(readFileOrThrow(file.string() + ".corrupt"), content);
        EXPECT_EQ(storeAt(file)->pollInterval(), 4);
    }
}

TEST(SettingsFile, AnUnwritableFolderKeepsTheSettingsInMemory) {
    TemporaryFolder temp;
    // A file where the folder should be: no write can ever succeed, even as root.
    { std::ofstream(temp.path() / "lanternfig") << "not a folder"; }
    auto store = storeAt(temp.path() / "lanternfig" / "settings.json");
    store->setPollInterval(7);
    store->setPollInterval(8);
    EXPECT_EQ(store->pollInterval(), 8);
}

TEST(SettingsFile, LaunchAtLoginGoesThroughTheAutostartFolder) {
    TemporaryFolder temp;
    fs::path configHome = temp.path() / "config";
    ScopedEnvironment xdgConfigHome("XDG_CONFIG_HOME", configHome.string());
    // This process's own target follows the variable and names this program.
    LoginTarget current = LoginTarget::current();
    EXPECT_EQ(current.configHome, configHome);
    EXPECT_EQ(current.executable, fs::read_symlink("/proc/self/exe"));

    fs::path executable = "/opt/Lanternfig Test/lanternfig-app";
    auto store = storeAt(temp.path() / "settings.json", {current.configHome, executable});
    EXPECT_FALSE(store->launchAtLogin());

    store->setLaunchAtLogin(true);
    fs::path entry = configHome / "autostart" / "dev.lanternfig.Lanternfig.desktop";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_NE(readFileOrThrow(entry).find("Exec=\"/opt/Lanternfig Test/lanternfig-app\""), std::string::npos);
    EXPECT_TRUE(store->launchAtLogin());

    // What the session will do is read back from the file, not remembered.
    fs::remove(entry);
    EXPECT_FALSE(store->launchAtLogin());
    store->setLaunchAtLogin(true);
    store->setLaunchAtLogin(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(store->launchAtLogin());

    // An autostart folder that cannot be made is an error for the caller.
    { std::ofstream(temp.path() / "blocked") << "file"; }
    auto blocked = storeAt(temp.path() / "settings2.json", {temp.path() / "blocked", executable});
    EXPECT_THROW(blocked->setLaunchAtLogin(true), LoginItemError);
}

// A child keeps rewriting the settings with one of two large documents; it is
// killed right after a temporary file is complete, at a different write each
// round. The file left behind is always one whole document.
TEST(SettingsFile, AKillDuringAWriteLeavesTheOldOrTheNewFile) {
    TemporaryFolder temp;
    fs::path file = temp.path() / "settings.json";
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, temp.path().c_str(), IN_CLOSE_WRITE), 0);

        auto child = ChildProcess::start({program, std::string(SettingsWriterChild::flag), file.string()});
        int closedTemporaries = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool killed = false;
        while (!killed && std::chrono::steady_clock::now() < deadline) {
            alignas(inotify_event) char buffer[4096];
            ssize_t n = ::read(watch, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (event->len == 0 || std::string_view(event->name).rfind(".settings.json.", 0) != 0) continue;
                if (++closedTemporaries > round) {
                    ::kill(child.pid(), SIGKILL);
                    killed = true;
                    break;
                }
            }
        }
        ::close(watch);
        ASSERT_TRUE(killed);
        EXPECT_EQ(child.wait(), 128 + SIGKILL);

        if (!fs::exists(file)) {
            EXPECT_EQ(round, 0) << "only the very first write may leave no file yet";
            continue;
        }
        Json document = Json::parse(readFileOrThrow(file), nullptr, false);
        ASSERT_TRUE(document.is_object()) << "a mix of two writes";
        SettingsStore reread(std::make_unique<SettingsFile>(file));
        EXPECT_TRUE(reread.sharedServers() == SettingsWriterChild::servers(0) ||
                    reread.sharedServers() == SettingsWriterChild::servers(1));
        EXPECT_FALSE(fs::exists(file.string() + ".corrupt"));
    }
}
