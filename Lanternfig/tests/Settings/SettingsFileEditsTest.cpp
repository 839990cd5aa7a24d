// What the settings file does with edits it cannot use while the application
// runs, and with a change that would make a file it cannot read back.
#include <gtest/gtest.h>

#include <functional>

#include <QSignalSpy>
#include <QTest>

#include "Notifications/RecordingNotifier.h"
#include "Settings/SettingsFiles.h"
#include "SettingsWindow/SettingsWindowModel.h"
#include "Support/FileReading.h"
#include "testing/HostileFiles.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using settingsfiles::contentOf;
using settingsfiles::lineCount;
using settingsfiles::nearlyFullSettings;
using settingsfiles::replaceFile;
using settingsfiles::storeAt;
using settingsfiles::writeSettings;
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

// A setting written by hand with keys left out or mistyped (a listOptions
// without its hidden process names): what can be read is taken, the rest
// takes its default, and one line says which keys those are, at launch and
// for an edit while the application runs.
TEST(SettingsFileEdits, AnIncompleteSettingTakesWhatIsValidAndSaysWhatIsNot) {
    struct Case {
        const char* what;
        const char* text;
        std::function<void(const SettingsStore&)> check;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"listOptions without its hidden process names",
         R"({"listOptions": {"sort": "process", "showNonWeb": true, "showDesktopApps": true, "hiddenPorts": [22]}})",
         [](const SettingsStore& store) {
             EXPECT_EQ(store.listOptions().sort, ServerSort::process);
             EXPECT_TRUE(store.listOptions().showNonWeb);
             EXPECT_TRUE(store.listOptions().showDesktopApps);
             EXPECT_EQ(store.listOptions().hiddenPorts, std::set<std::uint16_t>{22});
             EXPECT_TRUE(store.listOptions().hiddenProcessNames.empty());
         },
         {"\"listOptions\"", "\"hiddenProcessNames\""}},
        {"listOptions with a sort it does not know and two keys missing",
         R"({"listOptions": {"sort": "by-size", "showNonWeb": true, "hiddenPorts": [22, 80]}})",
         [](const SettingsStore& store) {
             EXPECT_EQ(store.listOptions().sort, ServerSort::port);
             EXPECT_TRUE(store.listOptions().showNonWeb);
             EXPECT_EQ(store.listOptions().hiddenPorts, (std::set<std::uint16_t>{22, 80}));
         },
         {"\"sort\"", "\"showDesktopApps\"", "\"hiddenProcessNames\""}},
        {"notificationSettings without one switch",
         R"({"notificationSettings": {"newServer": true, "disappeared": false, "respawned": false}})",
         [](const SettingsStore& store) {
             EXPECT_EQ(store.notifications(), (NotificationSettings{true, false, false, true}));
         },
         {"\"notificationSettings\"", "\"remoteKill\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder temp;
        const fs::path file = temp.path() / "lanternfig" / "settings.json";
        auto store = storeAt(file);
        store->setPollInterval(5);

        ::testing::internal::CaptureStderr();
        replaceFile(file, c.text);
        store->reloadFromBackend();  // what the watch does, more than once for one edit
        store->reloadFromBackend();
        auto expectSaidOnce = [&](const std::string& said) {
            EXPECT_EQ(lineCount(said), 1) << said;
            for (const auto& name : c.named) EXPECT_NE(said.find(name), std::string::npos) << name << " in " << said;
        };
        expectSaidOnce(::testing::internal::GetCapturedStderr());
        c.check(*store);

        ::testing::internal::CaptureStderr();
        auto launched = storeAt(file);
        expectSaidOnce(::testing::internal::GetCapturedStderr());
        c.check(*launched);
    }
}

// The file holds the most the readers take, nearly: a change that would grow
// it past that is not made (said, and told to the observers so a control
// shows the value again), and the next launch reads every setting.
TEST(SettingsFileEdits, AChangeThatWouldMakeTheFileTooLargeToReadIsNotMade) {
    TemporaryFolder temp;
    const fs::path file = temp.path() / "lanternfig" / "settings.json";
    writeSettings(file, nearlyFullSettings());
    const std::string before = contentOf(file);
    const std::size_t hidden = Json::parse(before)["listOptions"]["hiddenProcessNames"].size();

    auto store = storeAt(file);
    ASSERT_EQ(store->listOptions().hiddenProcessNames.size(), hidden);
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

// The same refusal of a change made in the settings window: the control
// shows the old value again and the window says why, until a change is made.
TEST(SettingsFileEdits, TheSettingsWindowSaysWhyAChangeWasNotMade) {
    TemporaryFolder temp;
    const fs::path file = temp.path() / "lanternfig" / "settings.json";
    writeSettings(file, nearlyFullSettings());
    auto store = storeAt(file);
    SettingsWindowModel window(*store, std::make_shared<RecordingNotifier>());
    QSignalSpy interval(window.general(), &GeneralTabModel::pollIntervalChanged);
    EXPECT_EQ(window.notice(), "");

    ::testing::internal::CaptureStderr();
    window.general()->setPollInterval(12);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(window.general()->pollInterval(), 3);
    EXPECT_EQ(interval.count(), 1) << "the slider is told to show 3 again";
    EXPECT_EQ(window.notice().toStdString(), SettingsFile::tooLargeText);

    // Room is made; the next change is made, and the notice goes.
    for (int i = 0; i < 3; ++i) window.general()->unhide(0);
    window.general()->setPollInterval(12);
    EXPECT_EQ(window.general()->pollInterval(), 12);
    EXPECT_EQ(window.notice(), "");
    // A window opened later does not show an old refusal.
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) store->hideProcess("a-name-that-does-not-fit-" + std::string(200, 'x'));
    ::testing::internal::GetCapturedStderr();
    SettingsWindowModel later(*store, std::make_shared<RecordingNotifier>());
    EXPECT_EQ(later.notice(), "");
}

}  // namespace
}  // namespace lanternfig
