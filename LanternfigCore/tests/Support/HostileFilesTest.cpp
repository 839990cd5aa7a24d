/*
 * Puts unusable files, oversized content and deeply nested JSON in front of the code that reads
 * settings, trust, replay, widget and launcher data. Each reader must fall back to its own result
 * for missing data, or refuse, and a failed read or write must not stop the program. The later
 * tests take the layers singly: the bounded file read, the nesting limit, and the JSON file with
 * its permissions and messages. Stderr is captured around calls expected to complain, and in some
 * tests the captured text is itself checked.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "Companion/CompanionFraming.h"
#include "Companion/DesktopApplications.h"
#include "Support/FileReading.h"
#include "Support/JsonFile.h"
#include "Support/JsonParsing.h"
#include "Support/SyncCoding.h"
#include "Sync/Trust/CommandValidator.h"
#include "Sync/Trust/FileTrustStore.h"
#include "Sync/Trust/ReplayFile.h"
#include "Sync/Trust/TrustedDevice.h"
#include "Widget/WidgetStore.h"
#include "testing/CommandScene.h"
#include "testing/HostileFiles.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Creates missing parent folders and replaces earlier content. The stream is a temporary, so it is
// flushed and closed by the end of the statement and the file can be read right after.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds balanced empty arrays: nested(3) is "[[[]]]", with a depth of exactly 3.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every reader of the core over every kind of hostile file: each returns at
// once with what it gives for a missing file, and a settings-like file is
// kept aside (not lost) when it is next written.
TEST(HostileFiles, EveryCoreReaderRefusesWhatIsNoFileOfOurs) {
    for (const auto& hostile : testing::hostileFiles(ReadLimit::widgetData + 1)) {
        SCOPED_TRACE(hostile.what);
        {
            // Each reader gets a folder of its own, so a file set aside or replaced by one cannot
            // change what the next one finds.
            TemporaryFolder temp;
            JsonFile file(temp.path() / "settings.json");
            hostile.make(file.path());
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(file.readObject(), Json::object());
            // The second read must give the same empty object without adding a second line to
            // stderr.
            EXPECT_EQ(file.readObject(), Json::object());
            std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
            EXPECT_NE(said.find("settings.json"), std::string::npos) << said;
            EXPECT_TRUE(file.damaged());
            // Writing is what moves the bad file aside, so the checks for the kept file and the
            // new content come after it.
            ASSERT_TRUE(file.writeObject(Json{{"k", 1}}));
            // symlink_status looks at the entry itself; plain exists would follow a link and call
            // a dangling one absent.
            EXPECT_TRUE(fs::exists(fs::symlink_status(file.corruptPath())));
            EXPECT_EQ(readFileOrThrow(file.path(), ReadLimit::settings), "{\"k\":1}\n");
        }
        {
            TemporaryFolder temp;
            WidgetStore store(temp.path() / "widget-data.json");
            hostile.make(store.url);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(store.read(), WidgetData::empty());
            // The application's publisher compares with what is there before writing.
            const WidgetData data{"forest", {WidgetSource{"local", "Laptop", Timestamp::fromSeconds(5), true, false, {}}}};
            bool replaced = store.write(data);
            ::testing::internal::GetCapturedStderr();
            // The store may decline to replace some kinds of hostile file, so the result is read
            // back only when write reports success.
            if (replaced) {
                EXPECT_EQ(store.read(), data);
            }
        }
        {
            TemporaryFolder temp;
            auto path = temp.path() / "trusted-devices.json";
            hostile.make(path);
            ::testing::internal::CaptureStderr();
            // Construction and the first query both happen under the capture, so a complaint from
            // either stays out of the test output.
            FileTrustStore store(path);
            EXPECT_TRUE(store.all().empty());
            ::testing::internal::GetCapturedStderr();
        }
        {
            // A replay memory that cannot be read refuses what was issued before the start.
            testing::CommandScene scene;
            TemporaryFolder temp;
            auto path = temp.path() / "used-commands.json";
            hostile.make(path);
            auto trust = std::make_shared<InMemoryTrustStore>();
            scene.pairBoth(*trust);
            ::testing::internal::CaptureStderr();
            // The validator starts at scene.now + 1, after the scene's command was issued. With an
            // unreadable memory it cannot tell whether the command was used before, so it answers
            // replayed.
            CommandValidator validator(testing::CommandScene::macID, trust, {}, path, scene.now + 1);
            auto result = validator.validate(scene.signedByA(scene.command("C-1")), scene.listed, scene.now + 1);
            ::testing::internal::GetCapturedStderr();
            // Has to hold before std::get, which throws when the variant contains the other type.
            ASSERT_TRUE(std::holds_alternative<CommandRejection>(result));
            EXPECT_EQ(std::get<CommandRejection>(result), CommandRejection::replayed);
        }
        {
            // A hostile entry among the launchers hides none of the others.
            TemporaryFolder temp;
            DesktopApplications::Roots roots;
            // The roots end in a slash because paths are made by plain joining, as in roots.opt +
            // "tool/bin/tool" below.
            roots.opt = temp.folder("opt") + "/";
            roots.snap = temp.folder("snap") + "/";
            roots.snapEntries = temp.folder("snapd");
            roots.entryFolders = {temp.folder("applications")};
            writeText(roots.entryFolders[0] / "tool.desktop",
                      "[Desktop Entry]\nType=Application\nExec=" + roots.opt + "tool/bin/tool\n");
            hostile.make(roots.entryFolders[0] / "bad.desktop");
            ::testing::internal::CaptureStderr();
            DesktopApplications applications(roots);
            // The good entry must still name the program with bad.desktop beside it in the same
            // folder.
            EXPECT_EQ(applications.appName(roots.opt + "tool/bin/tool", std::nullopt), "tool");
            ::testing::internal::GetCapturedStderr();
        }
    }
}

TEST(HostileFiles, ReadingRefusesAllButRegularFilesWithinTheirLimit) {
    TemporaryFolder temp;
    writeText(temp.path() / "small", "hello");
    fs::create_symlink(temp.path() / "small", temp.path() / "link");
    // The two sizes straddle the limit of 100 passed to tryReadFile below: 100 bytes are read, 101
    // are refused whole and not cut short.
    writeText(temp.path() / "exact", std::string(100, 'x'));
    writeText(temp.path() / "over", std::string(101, 'x'));
    // Nothing writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::optional<std::string> content;
        int error;
    } cases[] = {
        {"small", "hello", 0},
        {"link", "hello", 0},  // a link to a regular file is fine
        {"exact", std::string(100, 'x'), 0},
        {"over", std::nullopt, fileTooLargeError},
        {"fifo", std::nullopt, notRegularFileError},
        {"missing", std::nullopt, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int error = 0;
        EXPECT_EQ(tryReadFile((temp.path() / c.name).c_str(), 100, &error), c.content);
        EXPECT_EQ(error, c.error);
    }
    try {
        readFileOrThrow("/dev/zero", 100);
        // Reached only when no exception came. /dev/zero has no end, so the refusal must rest on
        // the file's type and not on reading it.
        ADD_FAILURE() << "a device was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.error(), notRegularFileError);
        EXPECT_STREQ(error.what(), "fstat /dev/zero: not a regular file");
    }
    // Files under /proc say they are empty and regular; they are read whole.
    auto status = tryReadProcFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Uid:"), std::string::npos);
    auto tcp = tryReadFile("/proc/net/tcp", ReadLimit::procFile);
    ASSERT_TRUE(tcp);
    EXPECT_NE(tcp->find("local_address"), std::string::npos);
}

TEST(JsonParsing, NestingBeyondTheLimitIsRefusedEverywhereTextIsParsed) {
    // One text sits exactly at the limit and the other a single level beyond, which pins the
    // boundary as inclusive.
    const std::string deepest = nested(json::maxNesting);
    const std::string tooDeep = nested(json::maxNesting + 1);
    EXPECT_EQ(json::nestingDepth(deepest), json::maxNesting);
    EXPECT_EQ(json::nestingDepth(tooDeep), std::nullopt);
    // Brackets inside strings, escaped quotes included, are text.
    EXPECT_EQ(json::nestingDepth(R"(["[[[\"[[", {"a": "}}{{"}])"), 2u);

    EXPECT_TRUE(json::tryParse(deepest));
    EXPECT_FALSE(json::tryParse(tooDeep));
    EXPECT_FALSE(json::tryParse("[1,"));
    // The entry points refuse in different ways: decode throws DecodingError, while the replay and
    // trust parsers return an empty result.
    EXPECT_THROW(SyncCoding::decode(tooDeep), DecodingError);
    EXPECT_THROW(SyncCoding::decode(nested(100'000)), DecodingError);
    EXPECT_FALSE(ReplayFile::parse("{\"a\":" + nested(100'000) + "}"));
    EXPECT_FALSE(TrustFile::parse(nested(100'000)));

    // A frame from a caller is refused as malformed, not parsed.
    std::string frame = "{\"v\":1,\"id\":\"x\",\"op\":" + nested(100'000) + "}";
    // The span only views the frame's bytes, so the string has to outlive the call.
    EXPECT_THROW(
        CompanionFraming::decodeRequest(std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size())),
        CompanionFraming::FramingError);
}

TEST(JsonFile, KeepsUnknownKeysWritesCompactAndPrivately) {
    TemporaryFolder temp;
    JsonFile file(temp.path() / "lanternfig" / "companion.json");
    EXPECT_EQ(file.read().outcome, JsonFile::Outcome::missing);
    EXPECT_EQ(file.readObject(), Json::object());
    EXPECT_FALSE(file.damaged()) << "a missing file is ordinary";
    ASSERT_TRUE(file.writeObject(Json::object()));  // makes the folder

    writeText(file.path(), "{\n  \"future\": {\"deep\": [1, 2]},\n  \"welcomed\": false\n}\n");
    // The whole object is read, one key changed and everything written back. That is how "future",
    // which this code does not know, survives with its nested content.
    Json object = file.readObject();
    object["welcomed"] = true;
    ASSERT_TRUE(file.writeObject(object));
    EXPECT_EQ(readFileOrThrow(file.path(), ReadLimit::settings), "{\"future\":{\"deep\":[1,2]},\"welcomed\":true}\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    // The mask removes the file type and keeps the permission and special bits, so 0600 means
    // access for the owner alone. The folder, made by the first write, must be 0700.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(file.path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_FALSE(fs::exists(file.corruptPath())) << "a good file is never kept aside";
}

// A save that fails is said once, naming the call and the path, and said
// again only after a save succeeded in between.
TEST(JsonFile, AFailedWriteIsSaidOncePerRunOfFailures) {
    TemporaryFolder temp;
    // A regular file in the folder's place makes mkdir fail for root too, which a folder without
    // write permission would not ensure.
    writeText(temp.path() / "blocked", "a file where the folder should be");
    JsonFile file(temp.path() / "blocked" / "trusted-devices.json");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(file.write("[]"));
    EXPECT_FALSE(file.write("[]"));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("mkdir " + (temp.path() / "blocked").string()), std::string::npos) << said;

    // The same through the trust store, whose save returned nothing before.
    ::testing::internal::CaptureStderr();
    FileTrustStore store(temp.path() / "blocked" / "trusted-devices.json");
    testing::CommandScene scene;
    // Pairing changes the store in memory and tries to save it. The save fails and is reported,
    // yet both devices remain listed.
    scene.pairBoth(store);
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("trusted-devices.json"), std::string::npos) << said;
    EXPECT_EQ(store.all().size(), 2u) << "the pairing holds in memory";

    // And through the replay memory.
    ::testing::internal::CaptureStderr();
    auto trust = std::make_shared<InMemoryTrustStore>();
    scene.pairBoth(*trust);
    // Starts at scene.now, not later, so the command is not taken for one from before the start.
    // It must be accepted although its use cannot be saved.
    CommandValidator validator(testing::CommandScene::macID, trust, {}, temp.path() / "blocked" / "used-commands.json",
                               scene.now);
    EXPECT_TRUE(std::holds_alternative<RemoteCommand>(
        validator.validate(scene.signedByA(scene.command("C-1")), scene.listed, scene.now)));
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("used-commands.json"), std::string::npos) << said;
}

}  // namespace
}  // namespace lanternfig
