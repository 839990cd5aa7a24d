// A settings file that is a symbolic link into a folder of the user's (a
// dotfiles repository): changes are written to the file the link leads to,
// which is replaced whole beside itself, and the link stays. A change that
// changes nothing writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <QTest>

#include "Settings/SettingsFiles.h"
#include "Support/FileReading.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using settingsfiles::contentOf;
using settingsfiles::statusOf;
using settingsfiles::storeAt;
using testing::TemporaryFolder;

// Everything in `folder` but the names given: what a write left behind.
std::vector<std::string> strayEntries(const fs::path& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
    }
    return stray;
}

TEST(SettingsFileLinks, AChangeIsWrittenToTheFileTheLinkLeadsTo) {
    struct Case {
        const char* what;
        // The link's text (relative ones are read from the link's folder), and
        // the links between it and the file, each in the dotfiles folder.
        std::string link;
        std::vector<std::pair<std::string, std::string>> between;
        bool targetExists = true;
    };
    const Case cases[] = {
        {"a link into another folder", "@/dotfiles/lanternfig.json", {}},
        {"a relative link", "../../dotfiles/lanternfig.json", {}},
        {"a chain of two links", "@/dotfiles/current.json", {{"current.json", "lanternfig.json"}}},
        {"a link whose file is not there yet", "@/dotfiles/lanternfig.json", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder temp;
        const fs::path dotfiles = temp.folder("dotfiles");
        const fs::path target = dotfiles / "lanternfig.json";
        const fs::path file = fs::path(temp.folder("config/lanternfig")) / "settings.json";
        std::string linkText = c.link;
        if (linkText.starts_with("@")) linkText = temp.path().string() + linkText.substr(1);
        fs::create_symlink(linkText, file);
        for (const auto& [name, to] : c.between) fs::create_symlink(to, dotfiles / name);
        if (c.targetExists) {
            // Kept in the repository readable by all, as the user chose.
            std::ofstream(target) << "{\n  \"theme\": \"mycelium\"\n}\n";
            fs::permissions(target, fs::perms(0644));
        }

        auto store = storeAt(file);
        store->setPollInterval(9);

        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(file))) << "the link was replaced";
        EXPECT_EQ(fs::read_symlink(file).string(), linkText);
        for (const auto& [name, to] : c.between) EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dotfiles / name)));
        Json stored = Json::parse(contentOf(target));
        EXPECT_EQ(stored["pollInterval"], 9);
        if (c.targetExists) {
            EXPECT_EQ(stored["theme"], "mycelium");
            EXPECT_EQ(statusOf(target).st_mode & 0777, 0644u) << "the file's mode is the user's";
        } else {
            EXPECT_EQ(statusOf(target).st_mode & 0777, 0600u);
        }
        std::vector<std::string> expected{"lanternfig.json"};
        for (const auto& [name, to] : c.between) expected.push_back(name);
        EXPECT_EQ(strayEntries(dotfiles, expected), std::vector<std::string>{});
        EXPECT_EQ(strayEntries(file.parent_path(), {"settings.json"}), std::vector<std::string>{});

        store.reset();
        EXPECT_EQ(storeAt(file)->pollInterval(), 9);
    }
}

// A link whose file lies in a folder that is gone (a repository not checked
// out yet) keeps the changes in memory: the link is the user's arrangement.
TEST(SettingsFileLinks, ALinkIntoAMissingFolderIsKeptAndTheChangesWait) {
    TemporaryFolder temp;
    const fs::path file = fs::path(temp.folder("config/lanternfig")) / "settings.json";
    const fs::path target = temp.path() / "not-yet" / "lanternfig.json";
    fs::create_symlink(target, file);
    auto store = storeAt(file);
    ::testing::internal::CaptureStderr();
    store->setPollInterval(9);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("kept in memory only"), std::string::npos) << said;
    EXPECT_TRUE(store->savePending());
    EXPECT_EQ(fs::read_symlink(file), target);

    // The store tries again by itself.
    fs::create_directories(target.parent_path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->savePending(); }, 15'000));
    EXPECT_EQ(Json::parse(contentOf(target))["pollInterval"], 9);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
}

// What the application sets at every launch (the floating panel recorded as
// closed), a port shown that was not hidden and a value set to what the file
// holds leave the file as it was, byte for byte, whatever its layout, with
// the key or without it.
TEST(SettingsFileLinks, AChangeThatChangesNothingWritesNothing) {
    const std::string layouts[] = {
        "{\n  \"pollInterval\": 5,\n  \"floatingPanel\": {\"isOpen\": false, \"reopenAtLaunch\": true}\n}\n",
        "{\"pollInterval\": 5}",
    };
    for (const auto& text : layouts) {
        SCOPED_TRACE(text);
        TemporaryFolder temp;
        const fs::path file = temp.path() / "settings.json";
        std::ofstream(file) << text;
        const struct stat before = statusOf(file);

        auto store = storeAt(file);
        store->updateFloating([](FloatingPanelState& state) { state.isOpen = false; });
        store->setPollInterval(5);
        store->unhidePort(8080);

        EXPECT_EQ(contentOf(file), text);
        const struct stat after = statusOf(file);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
        EXPECT_FALSE(store->savePending());
        // A real change is written as usual.
        store->setPollInterval(6);
        EXPECT_EQ(storeAt(file)->pollInterval(), 6);
    }
}

}  // namespace
}  // namespace lanternfig
