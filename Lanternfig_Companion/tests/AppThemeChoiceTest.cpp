// The Companion takes the theme the user chose for Lanternfig from the tray
// application's settings file, in real temporary folders, and follows every
// way that file comes, changes and goes.
#include "AppThemeChoice.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ProgramTheme.h"
#include "Themes/Themes.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;

TEST(AppThemeChoice, ReadsTheThemeKeyOfASettingsDocumentAndNothingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"theme":"sky-blue","pollInterval":3})", "sky-blue"},
        {R"({"pollInterval":3})", ""},
        {R"({"theme":7})", ""},
        {R"({"theme":{"id":"sky-blue"}})", ""},
        {R"(["theme","sky-blue"])", ""},
        {R"({"theme":"sky-blue")", ""},
        {"", ""},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(AppThemeChoice::themeIdIn(text), id) << text;
    // Deeper than the parser's limit: refused, not a stack overflow.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(AppThemeChoice::themeIdIn(deep), "");
}

class AppThemeChoiceFiles : public ::testing::Test {
protected:
    // As the application saves: a whole new file renamed over the old one.
    void save(const std::string& text) {
        fs::create_directories(file.parent_path());
        const fs::path temporary = file.parent_path() / ".settings.json.new";
        std::ofstream(temporary) << text;
        fs::rename(temporary, file);
    }
    bool becomes(const std::string& id) {
        return QTest::qWaitFor([&] { return theme.theme().id == id; }, 10000);
    }

    testing::TemporaryFolder root;
    fs::path file = root.path() / "config/lanternfig/settings.json";
    ProgramTheme theme;
};

TEST_F(AppThemeChoiceFiles, FollowsTheApplicationsSettingsFileFromBeforeItExistsToAfterItGoes) {
    const std::string dark = Themes::defaultTheme().id;
    fs::create_directories(root.path() / "config");
    AppThemeChoice choice(file, theme);
    EXPECT_EQ(theme.theme().id, dark) << "no settings yet: the default theme";

    save(R"({"theme":"sky-blue"})");  // the folder appears with the file
    EXPECT_TRUE(becomes("sky-blue"));
    EXPECT_TRUE(theme.theme().isLight);

    save(R"({"density":"cards","theme":"forest"})");
    EXPECT_TRUE(becomes("forest"));

    {  // an editor writing in place
        std::ofstream(file, std::ios::trunc) << R"({"theme":"sky-blue"})";
    }
    EXPECT_TRUE(becomes("sky-blue"));

    save("{ not json");
    EXPECT_TRUE(becomes(dark)) << "a damaged file is the default theme";
    save(R"({"theme":"sky-blue"})");
    EXPECT_TRUE(becomes("sky-blue"));
    fs::remove(file);
    EXPECT_TRUE(becomes(dark));
}

TEST_F(AppThemeChoiceFiles, AFileThatIsNotARegularFileIsNotReadAndIsTheDefault) {
    fs::create_directories(file.parent_path());
    fs::create_directory(file);  // a folder where the file should be
    AppThemeChoice choice(file, theme);
    EXPECT_EQ(theme.theme().id, Themes::defaultTheme().id);
}

}  // namespace
}  // namespace lanternfig
