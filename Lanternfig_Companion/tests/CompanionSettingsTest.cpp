/*
 * Checks CompanionSettings against real files in temporary folders: content it cannot use counts
 * as not welcomed and is moved aside, and a write keeps keys it does not know.
 */
#include "CompanionSettings.h"

#include <fstream>

#include <gtest/gtest.h>

#include "Support/FileReading.h"
#include "testing/HostileFiles.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;

// What is no settings file of ours never hangs or crashes the Companion's
// start: the first launch's welcome runs again, and the file is kept aside.
TEST(CompanionSettings, AHostileFileReadsAsNotWelcomedAndIsKeptAside) {
    // The size passed is one past the reading limit, the smallest that is too large.
    for (const auto& hostile : testing::hostileFiles(ReadLimit::settings + 1)) {
        SCOPED_TRACE(hostile.what);
        testing::TemporaryFolder temp;
        CompanionSettings settings(temp.path() / "companion.json");
        hostile.make(settings.file());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(settings.welcomed());
        EXPECT_TRUE(settings.setWelcomed(true));
        std::string said = ::testing::internal::GetCapturedStderr();
        // Reading and then writing may report the bad file once between them, not once each.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // symlink_status looks at the entry itself, so a moved link counts even when its target is
        // missing.
        EXPECT_TRUE(fs::exists(fs::symlink_status(settings.file().string() + ".corrupt")));
        // A second object has to read the value back from disk.
        EXPECT_TRUE(CompanionSettings(settings.file()).welcomed());
    }
}

TEST(CompanionSettings, KeepsKeysItDoesNotKnow) {
    testing::TemporaryFolder temp;
    CompanionSettings settings(temp.path() / "lanternfig" / "companion.json");
    fs::create_directories(settings.file().parent_path());
    { std::ofstream(settings.file()) << R"({"later": [1, {"a": 2}], "welcomed": false})"; }
    EXPECT_TRUE(settings.setWelcomed(true));
    EXPECT_EQ(readFileOrThrow(settings.file(), ReadLimit::settings), "{\"later\":[1,{\"a\":2}],\"welcomed\":true}\n");
}

}  // namespace
}  // namespace lanternfig
