// What the settings file does with edits it cannot use while the application
// runs, and with a change that would make a file it cannot read back.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Settings/SettingsFiles.h"
#include "Support/FileReading.h"
#include "testing/HostileFiles.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using settingsfiles::contentOf;
using settingsfiles::lineCount;
using settingsfiles::replaceFile;
using settingsfiles::storeAt;
using testing::TemporaryFolder;

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

fs::path asideNumber(const fs::path& file, int number) {
    return file.string() + ".corrupt" + (number > 1 ? "." + std::to_string(number) : "");
}

// Whatever takes the file's place while the application runs (a link that
// loops, a FIFO, a folder, a file too large or nested too deep) is one
// edit that cannot be read: said once, as changing nothing, the values in
// memory stay, and it is kept beside the file when the next save replaces it.
TEST(SettingsFileEdits, WhateverTakesTheFilesPlaceChangesNothingAndIsKept) {
    for (const auto& hostile : testing::hostileFiles(ReadLimit::settings + 1)) {
        SCOPED_TRACE(hostile.what);
        TemporaryFolder temp;
        const fs::path file = temp.path() / "lanternfig" / "settings.json";
        auto store = storeAt(file);
        store->setPollInterval(5);

        ::testing::internal::CaptureStderr();
        fs::remove(file);
        hostile.make(file);
        // The watch's own look, and then the same as the watch does it.
        QTest::qWait(static_cast<int>(3 * SettingsStore::reloadSettle.count()));
        store->reloadFromBackend();
        store->reloadFromBackend();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineCount(said), 1) << said;
        EXPECT_NE(said.find("nothing changed"), std::string::npos) << said;
        EXPECT_EQ(said.find("using the defaults"), std::string::npos) << "the values in memory stay: " << said;
        EXPECT_EQ(store->pollInterval(), 5);

        store->setDensity(Density::cards);
        EXPECT_TRUE(fs::exists(fs::symlink_status(asideNumber(file, 1))));
        auto restarted = storeAt(file);
        EXPECT_EQ(restarted->pollInterval(), 5);
        EXPECT_EQ(restarted->density(), Density::cards);
    }
}

// Edits that cannot be read, one after the other, then a good one: each bad
// text is said once and kept under a name of its own, the good edit is
// taken, and the next save keeps it rather than setting it aside.
TEST(SettingsFileEdits, EachRefusedEditIsSaidOnceAndKept) {
    TemporaryFolder temp;
    const fs::path file = temp.path() / "lanternfig" / "settings.json";
    auto store = storeAt(file);
    store->setPollInterval(5);

    const std::string refused[] = {
        R"({"pollInterval": 20, "density": )",
        R"({"pollInterval": 20, "density": "cards",})",
        std::string(ReadLimit::settings + 1, ' '),
        std::string(ReadLimit::settings + 2, ' '),
    };
    ::testing::internal::CaptureStderr();
    for (const std::string& text : refused) {
        replaceFile(file, text);
        // The watch sees one edit more than once.
        store->reloadFromBackend();
        store->reloadFromBackend();
    }
    replaceFile(file, R"({"pollInterval": 7})");
    store->reloadFromBackend();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store->pollInterval(), 7);
    EXPECT_EQ(lineCount(said), 4) << said;
    EXPECT_EQ(occurrences(said, "nothing changed"), 4) << said;
    EXPECT_EQ(said.find("using the defaults"), std::string::npos) << said;

    store->setDensity(Density::cards);
    for (int number = 1; number <= 4; ++number) {
        EXPECT_EQ(contentOf(asideNumber(file, number)), refused[number - 1]) << number;
    }
    EXPECT_FALSE(fs::exists(asideNumber(file, 5))) << "the good edit was set aside";
    auto restarted = storeAt(file);
    EXPECT_EQ(restarted->pollInterval(), 7);
    EXPECT_EQ(restarted->density(), Density::cards);
}

// The file holds the most the readers take, nearly: a change that would grow
// it past that is not made (said, and told to the observers so a control
// shows the value again), and the next launch reads every setting.
TEST(SettingsFileEdits, AChangeThatWouldMakeTheFileTooLargeToReadIsNotMade) {
    TemporaryFolder temp;
    const fs::path file = temp.path() / "lanternfig" / "settings.json";
    Json names = Json::array();
    Json document = {{"theme", "mycelium"},
                     {"listOptions",
                      {{"sort", "port"}, {"showNonWeb", false}, {"showDesktopApps", false}, {"hiddenPorts", Json::array()}}}};
    const auto size = [&] {
        document["listOptions"]["hiddenProcessNames"] = names;
        return document.dump().size() + 1;
    };
    // Each name adds its quotes and a comma.
    for (std::size_t total = size(); total + 40 < ReadLimit::settings;) {
        names.push_back("server-" + std::to_string(names.size()));
        total += names.back().get<std::string>().size() + 3;
    }
    names.push_back(std::string(ReadLimit::settings - 10 - size() - 3, 'x'));
    ASSERT_EQ(size(), ReadLimit::settings - 10);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << document.dump() << "\n";
    const std::string before = contentOf(file);

    auto store = storeAt(file);
    const std::size_t hidden = store->listOptions().hiddenProcessNames.size();
    ASSERT_EQ(hidden, names.size());
    QSignalSpy options(store.get(), &SettingsStore::listOptionsChanged);
    QSignalSpy interval(store.get(), &SettingsStore::pollIntervalChanged);
    ::testing::internal::CaptureStderr();
    store->hideProcess("a-name-that-does-not-fit");
    store->setPollInterval(12);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(said), 2) << said;
    EXPECT_NE(said.find("nothing changed"), std::string::npos) << said;
    EXPECT_FALSE(store->listOptions().hidesProcessName("a-name-that-does-not-fit"));
    EXPECT_EQ(store->pollInterval(), 3);
    EXPECT_EQ(options.count(), 1);
    EXPECT_EQ(interval.count(), 1);
    EXPECT_TRUE(contentOf(file) == before) << "the file changed";

    // A change that fits is saved as usual.
    store->unhideProcess("server-0");
    auto restarted = storeAt(file);
    EXPECT_EQ(restarted->listOptions().hiddenProcessNames.size(), hidden - 1);
    EXPECT_EQ(restarted->themeID(), "mycelium");
    EXPECT_FALSE(fs::exists(asideNumber(file, 1)));
}

}  // namespace
}  // namespace lanternfig
