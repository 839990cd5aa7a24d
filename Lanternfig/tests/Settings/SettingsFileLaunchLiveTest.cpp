// The application launched in this process over a settings file arranged as
// a user arranged it (a link into a dotfiles folder, a file the user may not
// read), scanning this computer: a launch writes nothing, a change made in
// the settings window lands where the user keeps the file, and a file that
// cannot be read is left alone and read once it can be.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <QSignalSpy>
#include <QTest>

#include "Model/AppModel.h"
#include "Notifications/RecordingNotifier.h"
#include "Settings/SettingsFiles.h"
#include "SettingsWindow/SettingsWindowModel.h"
#include "Startup/AppStartup.h"
#include "Startup/ApplicationBus.h"
#include "testing/ClosedFolder.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using settingsfiles::contentOf;
using settingsfiles::statusOf;
using testing::ClosedFile;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;

// The application as main() builds it, in a configuration folder of the
// test's own; quitting is the end of the object.
class Launch {
public:
    explicit Launch(const fs::path& configHome) : config_("XDG_CONFIG_HOME", configHome.string()) {
        startup_ = std::make_unique<AppStartup>(bus_);
    }
    // Waits for what start-up does with the settings last: the floating panel's restore.
    bool settle() {
        QSignalSpy restored(startup_.get(), &AppStartup::floatingRestoreDue);
        return restored.wait(10'000);
    }
    SettingsStore& settings() { return startup_->model().settings(); }

private:
    ScopedEnvironment config_;
    ApplicationBus bus_;
    std::unique_ptr<AppStartup> startup_;
};

const std::string userSettings = "{\n  \"pollInterval\": 7,\n  \"theme\": \"mycelium\"\n}\n";

TEST(SettingsFileLaunchLive, ALinkedFileStaysALinkThroughALaunchAChangeAndAQuit) {
    TemporaryFolder temp;
    const fs::path target = fs::path(temp.folder("dotfiles")) / "lanternfig.json";
    std::ofstream(target) << userSettings;
    const fs::path link = fs::path(temp.folder("config/lanternfig")) / "settings.json";
    fs::create_symlink(target, link);
    const ino_t before = statusOf(target).st_ino;
    {
        Launch app(temp.path() / "config");
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(app.settings().pollInterval(), 7);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the launch replaced the link";
        EXPECT_EQ(statusOf(target).st_ino, before) << "the launch wrote the file";
        EXPECT_EQ(contentOf(target), userSettings);

        SettingsWindowModel window(app.settings(), std::make_shared<RecordingNotifier>());
        window.general()->setPollInterval(12);
    }
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the link was replaced";
    EXPECT_EQ(fs::read_symlink(link), target);
    Json stored = Json::parse(contentOf(target));
    EXPECT_EQ(stored["pollInterval"], 12);
    EXPECT_EQ(stored["theme"], "mycelium");
}

TEST(SettingsFileLaunchLive, AFileTheUserMayNotReadIsLeftAloneAndReadOnceItCanBe) {
    TemporaryFolder temp;
    const fs::path file = fs::path(temp.folder("config/lanternfig")) / "settings.json";
    std::ofstream(file) << userSettings;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const ino_t before = statusOf(file).st_ino;
    auto unchanged = [&] {
        EXPECT_EQ(statusOf(file).st_ino, before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".corrupt")));
        EXPECT_EQ(contentOf(file), userSettings);
    };
    {
        ClosedFile closed(file);
        ::testing::internal::CaptureStderr();
        {
            Launch app(temp.path() / "config");
            ASSERT_TRUE(app.settle());
            EXPECT_EQ(app.settings().pollInterval(), 3) << "the defaults, in memory";
            EXPECT_EQ(statusOf(file).st_mode & 07777, 0u);
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(file.string() + " cannot be read"), std::string::npos) << said;
        EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    }
    unchanged();

    // Launched again while it cannot be read; made readable while the application runs.
    auto closed = std::make_unique<ClosedFile>(file);
    ::testing::internal::CaptureStderr();
    Launch app(temp.path() / "config");
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(app.settings().pollInterval(), 3);
    closed.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.settings().pollInterval() == 7; }, 10'000))
        << "the file's values were not taken";
    EXPECT_EQ(app.settings().themeID(), "mycelium");
    ::testing::internal::GetCapturedStderr();
    unchanged();
}

}  // namespace
}  // namespace lanternfig
