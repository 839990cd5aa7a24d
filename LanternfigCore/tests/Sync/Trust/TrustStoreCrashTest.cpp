// A process killed with SIGKILL in the middle of saving the trust store
// leaves the old file or the new one, whole.
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "Support/FileReading.h"
#include "Sync/Trust/FileTrustStore.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

TEST(FileTrustStore, AKillDuringAWriteLeavesAWholeFile) {
    testing::TemporaryFolder folder;
    auto path = folder.path() / "lanternfig" / "trusted-devices.json";
    std::mt19937 random(27);
    std::uniform_int_distribution<int> delayMicros(0, 30000);
    std::size_t previous = 0;
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto writer = testing::ChildProcess::start({testing::binDir() + "/lanternfig-trust-store-writer", path.string()});
        ASSERT_EQ(writer.readLine(), "ready");
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        ::kill(writer.pid(), SIGKILL);
        EXPECT_EQ(writer.wait(), 128 + SIGKILL);

        auto devices = TrustFile::parse(readFileOrThrow(path, ReadLimit::settings));
        ASSERT_TRUE(devices) << "the file after the kill is not a whole trust file";
        // Each run starts from the last file and adds devices 1, 2, 3...: the
        // file holds at least what the previous run left.
        EXPECT_GE(devices->size(), std::max<std::size_t>(previous, 1));
        previous = devices->size();
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".corrupt"));
    }
    // What a cut-short write left behind goes when the store is next opened;
    // other files in the folder stay.
    std::ofstream(path.parent_path() / ".trusted-devices.json.AbC123") << "[";
    std::ofstream(path.parent_path() / "notes.txt") << "mine";
    FileTrustStore reopened(path);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "trusted-devices.json"}));
}

}  // namespace
}  // namespace lanternfig
