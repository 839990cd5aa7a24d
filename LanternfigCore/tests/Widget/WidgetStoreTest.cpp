/*
 * Tests the widget file on disk: its exact text and permissions, when a write is skipped, how
 * damaged content reads, and what a failed write leaves behind. The helpers build sample data and
 * go round the store to the raw file, so that what write and read do can be checked from outside.
 * Two rules run through the tests: write returns true only when it has put different data in
 * place, and read gives either the complete data or the empty data, never a part.
 */
#include "Widget/WidgetStore.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Support/SyncCoding.h"
#include "Support/XdgDirectories.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;

WidgetSource source(double updatedAt, std::vector<WidgetServer> rows = {}) {
    return WidgetSource{"local", "Work laptop", Timestamp::fromSeconds(updatedAt), true, false, std::move(rows)};
}

// The id ends in the last two digits of the port: 5173 gives 73 and 3000 gives 00. Ports that
// share those digits, such as 3000 and 8000, would therefore share an id.
WidgetServer row(std::uint16_t port) {
    std::string text = "http://localhost:" + std::to_string(port);
    return WidgetServer("00000000000000" + std::to_string(port % 100 / 10) + std::to_string(port % 10), port,
                        "Vite", "node", false, Url::parse(text), text);
}

// The fraction of a second makes the round trip cover milliseconds, the unit in which the file
// keeps updatedAt. The rows are not in port order, so a store that sorted them would fail the
// comparison.
WidgetData sample(double updatedAt = 1700000000.123) {
    return WidgetData{"mycelium", {source(updatedAt, {row(5173), row(3000)})}};
}

// Opening fails silently when the folder is missing, so the folder must exist before this is
// called.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A missing file gives an empty string, not an error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The word struct is needed because stat is also the name of a function. If the call fails, the
// test is marked as failed and the zeroed info is returned.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Puts the file's modification time far in the past, so that any rewrite,
// however quick, shows.
void ageFile(const fs::path& path) {
    // The first entry is the access time, the second the modification time, which is the one the
    // tests read back.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class WidgetStoreTest : public ::testing::Test {
protected:
    TemporaryFolder temp;
    // Two levels below temp, neither of them created here, so the first successful write has to
    // make both.
    fs::path folder = temp.path() / "data" / "lanternfig";
    WidgetStore store{folder / "widget-data.json"};
};

TEST_F(WidgetStoreTest, WritesAWholeFileInAPrivateFolderAndReadsItBack) {
    EXPECT_EQ(store.read(), WidgetData::empty()) << "no file yet";
    ASSERT_TRUE(store.write(sample()));
    EXPECT_EQ(store.read(), sample());
    EXPECT_EQ(readText(store.url), SyncCoding::encode(toJson(sample())));
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(statOf(folder).st_mode & 07777, 0700u);
    EXPECT_EQ(statOf(temp.path() / "data").st_mode & 07777, 0700u) << "missing parents are private too";
    EXPECT_EQ(statOf(store.url).st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(WidgetStoreTest, EqualDataIsNotWrittenAgain) {
    ASSERT_TRUE(store.write(sample()));
    ageFile(store.url);
    // Taken after the ageing, so it holds the old time; a rewrite would bring the present time.
    auto before = statOf(store.url);

    EXPECT_FALSE(store.write(sample()));
    auto after = statOf(store.url);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Renaming a new file into place would change the inode number, even if the old time were
    // copied over.
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced either";

    // The same value written by another writer (plain slashes, other key
    // order) counts as equal as well.
    writeText(store.url, R"({"themeID":"mycelium","sources":[{"servers":[],"id":"local","name":"Work laptop",)"
                         R"("updatedAt":1700000000000,"canStop":true,"revoked":false}]})");
    ageFile(store.url);
    // The texts differ but the parsed values are equal, so the comparison must be made on the data
    // and not on the bytes.
    EXPECT_FALSE(store.write(WidgetData{"mycelium", {source(1700000000)}}));
    EXPECT_EQ(statOf(store.url).st_mtim.tv_sec, 1000000000);

    // Only the scan time differs: that is a change.
    EXPECT_TRUE(store.write(WidgetData{"mycelium", {source(1700000003)}}));
    EXPECT_EQ(store.read().sources.at(0).updatedAt, Timestamp::fromSeconds(1700000003));
}

// A missing file reads as the empty data, so writing the empty data changes nothing and must
// return before any folder is made.
TEST_F(WidgetStoreTest, EmptyDataWithoutAFileCreatesNothing) {
    EXPECT_FALSE(store.write(WidgetData::empty()));
    EXPECT_FALSE(fs::exists(store.url));
    EXPECT_FALSE(fs::exists(folder));
}

// One bad field anywhere discards everything: a second row without copyText also loses the good
// first row and the theme.
TEST_F(WidgetStoreTest, AnyBadFieldGivesTheEmptyDataAsAWhole) {
    const std::string valid = SyncCoding::encode(toJson(sample()));
    struct Case {
        const char* what;
        // Damages one thing in a decoded copy of the valid data, in place.
        std::function<void(Json&)> spoil;
    } cases[] = {
        {"root without themeID", [](Json& j) { j.erase("themeID"); }},
        {"root without sources", [](Json& j) { j.erase("sources"); }},
        {"sources not a list", [](Json& j) { j["sources"] = Json::object(); }},
        {"themeID a number", [](Json& j) { j["themeID"] = 3; }},
        {"source without updatedAt", [](Json& j) { j["sources"][0].erase("updatedAt"); }},
        {"updatedAt as text", [](Json& j) { j["sources"][0]["updatedAt"] = "1700000000000"; }},
        {"canStop as text", [](Json& j) { j["sources"][0]["canStop"] = "true"; }},
        {"source without revoked", [](Json& j) { j["sources"][0].erase("revoked"); }},
        {"a source that is not an object", [](Json& j) { j["sources"].push_back("local"); }},
        {"second row without copyText", [](Json& j) { j["sources"][0]["servers"][1].erase("copyText"); }},
        {"row without id", [](Json& j) { j["sources"][0]["servers"][0].erase("id"); }},
        {"port 65536", [](Json& j) { j["sources"][0]["servers"][0]["port"] = 65536; }},
        {"port -1", [](Json& j) { j["sources"][0]["servers"][0]["port"] = -1; }},
        {"port with a fraction", [](Json& j) { j["sources"][0]["servers"][0]["port"] = 3000.5; }},
        {"port as text", [](Json& j) { j["sources"][0]["servers"][0]["port"] = "3000"; }},
        {"openURL that is not a URL", [](Json& j) { j["sources"][0]["servers"][0]["openURL"] = "http://a b"; }},
        {"empty openURL", [](Json& j) { j["sources"][0]["servers"][0]["openURL"] = ""; }},
        {"subtitle a number", [](Json& j) { j["sources"][0]["servers"][0]["subtitle"] = 1; }},
        {"exposed null", [](Json& j) { j["sources"][0]["servers"][0]["exposed"] = nullptr; }},
        {"root a list", [](Json& j) { j = Json::array({j}); }},
    };
    // No write through the store comes first in this test, so the folder has to be made by hand.
    fs::create_directories(folder);
    for (const auto& c : cases) {
        // Decoded anew for each case, so that the damage of one case does not carry over into the
        // next.
        Json spoilt = SyncCoding::decode(valid);
        c.spoil(spoilt);
        writeText(store.url, SyncCoding::encode(spoilt));
        EXPECT_EQ(store.read(), WidgetData::empty()) << c.what;
    }
    // Whole texts instead of single fields: nothing at all, an unclosed brace, a file cut in half,
    // valid JSON of the wrong kind, and a complete document with one character too many.
    const std::string raw[] = {"", "{", valid.substr(0, valid.size() / 2), "null", valid + "x"};
    for (const auto& text : raw) {
        writeText(store.url, text);
        EXPECT_EQ(store.read(), WidgetData::empty()) << text;
    }
    writeText(store.url, valid);
    EXPECT_EQ(store.read(), sample()) << "the table's base case itself is valid";
}

TEST_F(WidgetStoreTest, ALeftoverTemporaryFileNeverReplacesTheFile) {
    // A writer that died between writing and renaming leaves its temporary
    // file; the real file must stay whole and later writes must go on.
    ASSERT_TRUE(store.write(sample(1)));
    std::string next = SyncCoding::encode(toJson(sample(2)));
    // Half of the newer data lies beside the real file, so a read that picked it up would give
    // neither sample(1) nor sample(2).
    writeText(folder / ".widget-data.json.Ab12Cd", next.substr(0, next.size() / 2));

    EXPECT_EQ(store.read(), sample(1));
    ASSERT_TRUE(store.write(sample(2)));
    EXPECT_EQ(store.read(), sample(2));
    EXPECT_EQ(readText(folder / ".widget-data.json.Ab12Cd"), next.substr(0, next.size() / 2))
        << "another writer's file is not touched";
}

TEST_F(WidgetStoreTest, AFailedWriteReportsFalseAndKeepsWhatWasThere) {
    // A regular file where the folder should be: neither the folder nor the
    // temporary file can be made, whoever runs the test.
    fs::create_directories(folder.parent_path());
    writeText(folder, "not a folder");
    EXPECT_FALSE(store.write(sample()));
    EXPECT_EQ(readText(folder), "not a folder");

    // A folder in the file's place: the rename fails, the temporary file goes.
    fs::remove(folder);
    // The folder inside keeps the blocking folder from being empty, and finding it afterwards
    // shows that the failed write did not clear the way.
    fs::create_directories(store.url / "inside");
    EXPECT_FALSE(store.write(sample()));
    EXPECT_TRUE(fs::is_directory(store.url / "inside"));
    // The one entry left is the folder that stands in the file's place.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "the temporary file was removed";
    // Something is at the path but cannot be read as a file, and that too gives the empty data.
    EXPECT_EQ(store.read(), WidgetData::empty());
}

// An absolute XDG_DATA_HOME wins; when it is unset, empty or relative, .local/share under the home
// folder is used. A relative home is no use either, so "relative" with "also/relative" gives no
// folder at all.
TEST(WidgetStoreLocation, DataFolderFollowsTheBaseDirectoryRules) {
    struct Case {
        // An unset value and an empty one are separate inputs, hence optional strings; both must
        // lead to the same fallback.
        std::optional<std::string> xdgDataHome, home;
        std::optional<std::string> expected;
    } cases[] = {
        {"/x/data", "/home/ann", "/x/data/lanternfig"},
        {std::nullopt, "/home/ann", "/home/ann/.local/share/lanternfig"},
        {"", "/home/ann", "/home/ann/.local/share/lanternfig"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/lanternfig"},
        {"/x/data", std::nullopt, "/x/data/lanternfig"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"relative", "also/relative", std::nullopt},
    };
    for (const auto& c : cases) {
        auto folder = XdgDirectories::dataDirectory(c.xdgDataHome, c.home);
        // Turned into optional text, so that a missing folder compares equal to an expected
        // nullopt.
        EXPECT_EQ(folder ? std::optional(folder->string()) : std::nullopt, c.expected)
            << c.xdgDataHome.value_or("(unset)") << " / " << c.home.value_or("(none)");
    }

    TemporaryFolder temp;
    // Must be set before appGroup runs, since that call takes no arguments and finds the folder
    // through the environment.
    ScopedEnvironment data("XDG_DATA_HOME", temp.path().string());
    auto store = WidgetStore::appGroup();
    // The result is dereferenced next, so an empty one has to end the test here.
    ASSERT_TRUE(store);
    EXPECT_EQ(store->url, temp.path() / "lanternfig" / "widget-data.json");
}

}  // namespace
}  // namespace lanternfig
