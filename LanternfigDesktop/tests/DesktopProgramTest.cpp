/*
 * Checks the choices made from the environment before the program draws: the Qt platform, the
 * scene graph backend, and the path of the running executable. Each table row sets the variables,
 * calls the function and reads back the process-wide result. In both tables an empty variable
 * counts the same as an unset one.
 */
#include "DesktopProgram.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::ScopedEnvironment;

// xcb only where a display is set and nobody chose a platform: the user's
// choice (and the tests' offscreen) always stands.
TEST(DesktopProgram, ChoosesXcbOnlyWithADisplayAndNoPlatformChosen) {
    struct Row {
        std::optional<std::string> platform;
        std::optional<std::string> display;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {std::nullopt, ":0", "xcb"},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "", std::nullopt},
        {"wayland", ":0", "wayland"},
        {"offscreen", std::nullopt, "offscreen"},
    };
    for (const auto& row : rows) {
        // Named variables live until the end of the loop body, across the call and the getenv; a
        // temporary would end on its own line.
        ScopedEnvironment platform("QT_QPA_PLATFORM", row.platform);
        ScopedEnvironment display("DISPLAY", row.display);
        DesktopProgram::chooseXcbWhenDisplaySet();
        const char* chosen = std::getenv("QT_QPA_PLATFORM");
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen) : std::nullopt, row.expected)
            << row.platform.value_or("-") << " " << row.display.value_or("-");
    }
}

TEST(DesktopProgram, OwnExecutableIsThisTestProgram) {
    EXPECT_EQ(DesktopProgram::ownExecutable(), std::filesystem::canonical("/proc/self/exe"));
}

// The CPU draws the views unless the user asked Qt Quick for a backend.
TEST(DesktopProgram, ChoosesTheSoftwareSceneGraphUnlessABackendWasAskedFor) {
    struct Row {
        std::optional<std::string> quickBackend;
        std::optional<std::string> rhiBackend;
        bool software;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt, true},
        {"", "", true},
        {"opengl", std::nullopt, false},
        {std::nullopt, "vulkan", false},
    };
    // The backend is shared by the whole process, so it is saved here and put back after the loop
    // for other tests.
    const QString before = QQuickWindow::sceneGraphBackend();
    for (const auto& row : rows) {
        ScopedEnvironment quick("QT_QUICK_BACKEND", row.quickBackend);
        ScopedEnvironment rhi("QSG_RHI_BACKEND", row.rhiBackend);
        // Clears the choice of the previous row; otherwise "software" from the first row would
        // still be set when a row expects it not to be.
        QQuickWindow::setSceneGraphBackend(QString());
        DesktopProgram::chooseSoftwareSceneGraph();
        EXPECT_EQ(QQuickWindow::sceneGraphBackend() == QStringLiteral("software"), row.software)
            << row.quickBackend.value_or("-") << " " << row.rhiBackend.value_or("-");
    }
    QQuickWindow::setSceneGraphBackend(before);
}

}  // namespace
}  // namespace lanternfig
