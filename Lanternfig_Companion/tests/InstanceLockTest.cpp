/*
 * Takes a lock kept in a file inside a real temporary folder, checking who gets it, what happens
 * to the folder's permission bits, and what is reported when the folder cannot be made. Each test
 * has its own folder, so neither depends on the other.
 */
#include "InstanceLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLockTest, OneHolderAtATimeInAPrivateFolder) {
    testing::TemporaryFolder root;
    const fs::path folder = root.path() / "state/lanternfig";
    const fs::path file = folder / "companion.lock";
    {
        // Nothing above creates state/lanternfig, so taking the lock has to make both levels.
        InstanceLock first(file);
        EXPECT_EQ(first.status(), InstanceLock::Status::acquired) << first.error();
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

        InstanceLock second(file);  // a separate open file, as another process has
        EXPECT_EQ(second.status(), InstanceLock::Status::heldByAnother);
    }
    // Mode 0741, so the 0700 expected below can't simply be left over from the first lock.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    InstanceLock afterwards(file);
    EXPECT_EQ(afterwards.status(), InstanceLock::Status::acquired) << "released with its holder";
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << "made private again";
}

TEST(InstanceLockTest, AFolderThatIsNotOneIsNeverUsed) {
    testing::TemporaryFolder root;
    // The unnamed stream closes at the end of this statement, so the file is there before the lock
    // tries its path.
    std::ofstream(root.path() / "lanternfig") << "a file";
    InstanceLock lock(root.path() / "lanternfig/companion.lock");
    EXPECT_EQ(lock.status(), InstanceLock::Status::unavailable);
    EXPECT_NE(lock.error().find("mkdir"), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace lanternfig
