#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <QSignalSpy>
#include <QTest>

#include "Settings/SettingsFile.h"
#include "Settings/SettingsFiles.h"
#include "Settings/SettingsStore.h"
#include "Settings/SettingsWriterChild.h"
#include "Support/FileReading.h"
#include "Support/LoginItem.h"
#include "testing/ChildProcess.h"
#include "testing/HostileFiles.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using lanternfig::testing::ChildProcess;
using lanternfig::testing::ScopedEnvironment;
using lanternfig::testing::TemporaryFolder;
using lanternfig::settingsfiles::replaceFile;
using lanternfig::settingsfiles::storeAt;
namespace fs = std::filesystem;

namespace {

mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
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
        EXPECT_EQ(readFileOrThrow(file, ReadLimit::settings), content) << "nothing moves before a save";
        store->setPollInterval(4);
        EXPECT_EQ(readFileOrThrow(file.string() + ".corrupt", ReadLimit::settings), content);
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
    EXPECT_NE(readFileOrThrow(entry, ReadLimit::settings).find("Exec=\"/opt/Lanternfig Test/lanternfig-app\""), std::string::npos);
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
        Json document = Json::parse(readFileOrThrow(file, ReadLimit::settings), nullptr, false);
        ASSERT_TRUE(document.is_object()) << "a mix of two writes";
        SettingsStore reread(std::make_unique<SettingsFile>(file));
        EXPECT_TRUE(reread.sharedServers() == SettingsWriterChild::servers(0) ||
                    reread.sharedServers() == SettingsWriterChild::servers(1));
        EXPECT_FALSE(fs::exists(file.string() + ".corrupt"));
    }
}

// What is no settings file of ours never hangs or crashes the start: the
// defaults are used, one line says why, and the first save keeps it aside.
TEST(SettingsFile, AHostileFileGivesTheDefaultsAndIsKeptAside) {
    for (const auto& hostile : lanternfig::testing::hostileFiles(ReadLimit::settings + 1)) {
        SCOPED_TRACE(hostile.what);
        TemporaryFolder temp;
        fs::path file = temp.path() / "settings.json";
        hostile.make(file);
        ::testing::internal::CaptureStderr();
        auto store = storeAt(file);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(store->pollInterval(), 3);
        store->setPollInterval(5);
        EXPECT_TRUE(fs::exists(fs::symlink_status(file.string() + ".corrupt")));
        EXPECT_EQ(storeAt(file)->pollInterval(), 5);
        EXPECT_LT(fs::file_size(file), 1000u) << "written compact";
    }
}

// Someone else edits the file while the store runs: a valid edit is taken
// within a second with its change signals, and later changes are written over
// it rather than over what was in memory before.
TEST(SettingsFile, AnExternalEditIsTakenAndNeverOverwrittenWithOlderValues) {
    TemporaryFolder temp;
    fs::path file = temp.path() / "lanternfig" / "settings.json";
    auto store = storeAt(file);
    store->setPollInterval(5);
    store->setThemeID("mycelium");
    QSignalSpy interval(store.get(), &SettingsStore::pollIntervalChanged);
    QSignalSpy theme(store.get(), &SettingsStore::themeIDChanged);

    Json edited = Json::parse(readFileOrThrow(file, ReadLimit::settings));
    edited["pollInterval"] = 12;
    edited["futureKey"] = "kept";
    replaceFile(file, edited.dump(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->pollInterval() == 12; }, 10'000));
    EXPECT_EQ(interval.count(), 1);
    EXPECT_EQ(theme.count(), 0) << "what did not change tells nobody";

    // The application's next change keeps the edit.
    store->setShowCommandLines(true);
    Json stored = Json::parse(readFileOrThrow(file, ReadLimit::settings));
    EXPECT_EQ(stored["pollInterval"], 12);
    EXPECT_EQ(stored["futureKey"], "kept");
    EXPECT_EQ(stored["theme"], "mycelium");
    EXPECT_EQ(stored["showCommandLines"], true);

    // Its own writes are no edits: nothing is told again.
    QTest::qWait(static_cast<int>(2 * SettingsStore::reloadSettle.count()));
    EXPECT_EQ(interval.count(), 1);
}

TEST(SettingsFile, AMalformedEditIsSaidOnceAndChangesNothing) {
    TemporaryFolder temp;
    fs::path file = temp.path() / "lanternfig" / "settings.json";
    auto store = storeAt(file);
    store->setPollInterval(5);
    QSignalSpy interval(store.get(), &SettingsStore::pollIntervalChanged);

    ::testing::internal::CaptureStderr();
    const std::string malformed = R"({"pollInterval": 20, "density": )";
    replaceFile(file, malformed);
    // However often the watch looks at the same edit, it is said once.
    store->reloadFromBackend();
    { std::ofstream(file, std::ios::app); }
    store->reloadFromBackend();
    // A valid edit after it is taken as usual, which shows the first was seen.
    Json valid = {{"pollInterval", 7}};
    replaceFile(file, valid.dump());
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->pollInterval() == 7; }, 10'000));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("settings.json"), std::string::npos) << said;
    EXPECT_EQ(interval.count(), 1) << "the malformed edit changed nothing";
}

TEST(SettingsFile, AMalformedEditIsKeptAsideBeforeTheNextSave) {
    TemporaryFolder temp;
    fs::path file = temp.path() / "lanternfig" / "settings.json";
    auto store = storeAt(file);
    store->setPollInterval(5);
    const std::string malformed = R"({"pollInterval": 20, "density": )";
    ::testing::internal::CaptureStderr();
    replaceFile(file, malformed);
    const fs::path aside = file.string() + ".corrupt";
    store->reloadFromBackend();  // what the watch does
    ::testing::internal::GetCapturedStderr();
    store->setDensity(Density::cards);
    EXPECT_EQ(readFileOrThrow(aside, ReadLimit::settings), malformed);
    EXPECT_EQ(store->pollInterval(), 5);
    EXPECT_EQ(storeAt(file)->density(), Density::cards);
}
