// The settings file on folders and disks that refuse it for real: a folder
// the user may not enter, a disk that is full. Nothing stops the
// application, and what it could not save is saved once it can be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

#include <QTest>

#include "Settings/SettingsFiles.h"
#include "testing/ClosedFolder.h"
#include "testing/PrivateNamespaces.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using settingsfiles::lineCount;
using settingsfiles::storeAt;
using settingsfiles::writeSettings;
using testing::ClosedFolder;
using testing::TemporaryFolder;

// Long enough for the first retries of a save, and far beyond the watch's settle time.
constexpr int saveWait = 15'000;

TEST(SettingsFileLive, AFolderThatCannotBeEnteredAtLaunchGivesTheDefaultsUntilItCanBeRead) {
    TemporaryFolder temp;
    const fs::path file = temp.path() / "lanternfig" / "settings.json";
    writeSettings(file, R"({"pollInterval": 5, "theme": "mycelium"})");
    std::unique_ptr<SettingsStore> store;
    {
        ClosedFolder closed(file.parent_path());
        ::testing::internal::CaptureStderr();
        store = storeAt(file);
        EXPECT_EQ(store->pollInterval(), 3);
        // Changes made meanwhile wait in memory, said once.
        store->setDensity(Density::cards);
        store->setShowCommandLines(true);
        QTest::qWait(static_cast<int>(3 * SettingsStore::reloadSettle.count()));
        store->reloadFromBackend();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineCount(said), 2) << said;
        EXPECT_NE(said.find("using the defaults"), std::string::npos) << said;
        EXPECT_NE(said.find("kept in memory only"), std::string::npos) << said;
        EXPECT_TRUE(store->savePending());
    }
    // Open again: the file's settings are taken, with the changes made meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->savePending(); }, saveWait));
    EXPECT_EQ(store->pollInterval(), 5);
    EXPECT_EQ(store->themeID(), "mycelium");
    EXPECT_EQ(store->density(), Density::cards);
    store.reset();
    auto restarted = storeAt(file);
    EXPECT_EQ(restarted->pollInterval(), 5);
    EXPECT_EQ(restarted->themeID(), "mycelium");
    EXPECT_EQ(restarted->density(), Density::cards);
    EXPECT_TRUE(restarted->showCommandLines());
    EXPECT_FALSE(fs::exists(file.string() + ".corrupt")) << "a good file was set aside";
}

TEST(SettingsFileLive, AFolderClosedWhileTheApplicationRunsChangesNothingAndGetsItsChangesLater) {
    TemporaryFolder temp;
    const fs::path file = temp.path() / "lanternfig" / "settings.json";
    auto store = storeAt(file);
    store->setPollInterval(5);
    {
        ClosedFolder closed(file.parent_path());
        ::testing::internal::CaptureStderr();
        QTest::qWait(static_cast<int>(3 * SettingsStore::reloadSettle.count()));
        store->reloadFromBackend();
        store->setPollInterval(8);
        store->reloadFromBackend();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineCount(said), 2) << said;
        EXPECT_NE(said.find("nothing changed"), std::string::npos) << said;
        EXPECT_EQ(said.find("using the defaults"), std::string::npos) << said;
        EXPECT_EQ(store->pollInterval(), 8);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->savePending(); }, saveWait));
    EXPECT_EQ(storeAt(file)->pollInterval(), 8);
}

// Set in the copy of the next test that runs inside namespaces of its own.
constexpr const char* fullDiskVariable = "LANTERNFIG_SETTINGS_FULL_DISK_FOLDER";

// Fills the file system under `folder`; the file that does it.
fs::path fillDisk(const fs::path& folder) {
    const fs::path filler = folder / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return filler;
}

// A real full disk: a small tmpfs in a mount namespace of the test's own (a
// user namespace makes that possible without root).
TEST(SettingsFileLive, AChangeMadeWhileTheDiskIsFullIsSavedWhenThereIsRoomAgain) {
    const char* inside = std::getenv(fullDiskVariable);
    if (!inside) {
        return testing::runAgainInPrivateNamespaces(
            fullDiskVariable, "SettingsFileLive.AChangeMadeWhileTheDiskIsFullIsSavedWhenThereIsRoomAgain",
            {"--user", "--map-root-user", "--mount"});
    }
    const fs::path disk = fs::path(inside) / "disk";
    fs::create_directory(disk);
    if (::mount("lanternfig-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0700") != 0) {
        std::ofstream(fs::path(inside) / "skipped") << "cannot mount a tmpfs: " << std::strerror(errno) << "\n";
        GTEST_SKIP();
    }
    const fs::path file = disk / "lanternfig" / "settings.json";
    auto store = storeAt(file);
    store->setPollInterval(5);

    const fs::path filler = fillDisk(disk);
    ::testing::internal::CaptureStderr();
    store->setPollInterval(9);
    store->setThemeID("mycelium");
    EXPECT_TRUE(store->savePending());
    EXPECT_EQ(storeAt(file)->pollInterval(), 5) << "the disk took a change";

    // Nothing tells the store that room came back but its own retries.
    fs::remove(filler);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->savePending(); }, saveWait));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(said), 2) << said;
    EXPECT_NE(said.find("kept in memory only"), std::string::npos) << said;
    EXPECT_NE(said.find("written again"), std::string::npos) << said;
    auto restarted = storeAt(file);
    EXPECT_EQ(restarted->pollInterval(), 9);
    EXPECT_EQ(restarted->themeID(), "mycelium");
    store.reset();
    ::umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace lanternfig
