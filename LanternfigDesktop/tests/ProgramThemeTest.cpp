// A window joins its program's theme with one call, and is made with it.
#include "ProgramTheme.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "QmlWindow.h"
#include "StyleColor.h"
#include "ThemeEnvironment.h"
#include "Themes/Themes.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::TemporaryFolder;

// Uses two bare QQuickWindows, with no QML, so the clear colours checked here can only come from
// follow() and from later changes of the theme.
TEST(ProgramTheme, AFollowingWindowTakesTheThemeNowAndAtEveryChange) {
    ProgramTheme theme;
    theme.setThemeId("sky-blue");
    QQuickWindow opaque;
    QQuickWindow translucent;
    // Set before follow(), so the last look at this window shows that neither joining nor a theme
    // change has overwritten it.
    translucent.setColor(Qt::transparent);
    ThemeEnvironment* environment = theme.follow(&opaque);
    ThemeEnvironment* translucentEnvironment = theme.follow(&translucent, ProgramTheme::Surface::translucent);

    EXPECT_EQ(environment, ThemeEnvironment::forWindow(&opaque)) << "the window's one environment";
    EXPECT_EQ(environment->themeId(), "sky-blue");
    EXPECT_EQ(opaque.color(), StyleColor::of(Themes::skyBlue().bgTop));

    theme.setThemeId("mono");
    EXPECT_EQ(environment->themeId(), "mono");
    EXPECT_EQ(translucentEnvironment->themeId(), "mono");
    EXPECT_EQ(opaque.color(), StyleColor::of(Themes::mono().bgTop));
    EXPECT_EQ(translucent.color(), QColor(Qt::transparent)) << "a translucent window keeps its own clear colour";

    // The desktop's contrast reaches the clear colour too.
    environment->setIncreasedContrast(true);
    // The theme id stays "mono" here; only the environment's contrast changed. The clear colour
    // therefore has to follow the environment, not just setThemeId().
    EXPECT_EQ(opaque.color(), StyleColor::of(Themes::mono().increasedContrast().bgTop));
}

TEST(ProgramTheme, OnlyARealChangeIsAnnouncedAndAnUnknownIdIsTheDefault) {
    ProgramTheme theme;
    QSignalSpy changes(&theme, &ProgramTheme::themeChanged);
    // A new ProgramTheme already holds the default theme, so naming it again is no change and
    // sends no signal.
    theme.setThemeId(QString::fromStdString(Themes::defaultTheme().id));
    EXPECT_EQ(changes.count(), 0);
    theme.setThemeId("forest");
    theme.setThemeId("forest");
    // The spy counts from its creation: none for the default, one for the first "forest", none for
    // its repeat.
    EXPECT_EQ(changes.count(), 1);
    // An unknown id does not leave "forest" in place; it takes the program back to the default.
    theme.setThemeId("no-such-theme");
    EXPECT_EQ(theme.theme(), Themes::defaultTheme());
}

// QmlWindow::create over small QML files: what a view sees while it is
// being made, and what a broken file gives.
class QmlWindowTest : public ::testing::Test {
protected:
    // Returns the file's URL as text. The stream is a temporary that closes at the end of its
    // statement, so the QML is fully on disk before the engine is given the URL.
    QString write(const std::string& name, const std::string& qml) {
        const auto path = folder.path() / name;
        std::ofstream(path) << qml;
        return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
    }

    // Declared before the engine, so the engine is destroyed first, ahead of the folder it loaded
    // files from.
    TemporaryFolder folder;
    QQmlEngine engine;
};

// `firstTheme` is assigned once, in Component.onCompleted, while create() is still running. It
// reads "forest" only if the window has joined the theme by then; joining after create() returned
// would be too late.
TEST_F(QmlWindowTest, TheViewSeesTheProgramsThemeFromItsFirstBindingAndGetsItsProperties) {
    ProgramTheme theme;
    theme.setThemeId("forest");
    const QString url = write("View.qml", R"(
import QtQuick
import Lanternfig.Style 1.0
Window {
    required property string greeting
    readonly property ThemeEnvironment env: Style.environment(this)
    property string firstTheme: ""
    Component.onCompleted: firstTheme = env.themeId
})");
    // The test owns the window. As the last local declared it is destroyed first, before the theme
    // it follows and the fixture's engine.
    std::unique_ptr<QQuickWindow> window(QmlWindow::create(engine, url, {{"greeting", "hello"}}, &theme));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->property("greeting").toString(), "hello");
    EXPECT_EQ(window->property("firstTheme").toString(), "forest");
    theme.setThemeId("mono");
    // Read through `env`, which stays live, because `firstTheme` keeps the id it was given at
    // creation.
    EXPECT_EQ(window->property("env").value<ThemeEnvironment*>()->themeId(), "mono");
}

TEST_F(QmlWindowTest, ABrokenFileOrARootThatIsNoWindowGivesNothing) {
    const std::pair<const char*, std::string> cases[] = {
        {"Syntax.qml", "import QtQuick\nWindow {\n    width: \n"},
        {"Item.qml", "import QtQuick\nItem {}\n"},
        {"Required.qml", "import QtQuick\nWindow { required property string greeting }\n"},
        {"Missing.qml", ""},
    };
    for (const auto& [name, qml] : cases) {
        // The missing file must not be written: even an empty one would exist and fail for another
        // reason. The std::string makes this a comparison of text, not of pointers.
        const QString url = std::string(name) == "Missing.qml"
                                ? QUrl::fromLocalFile(QString::fromStdString((folder.path() / name).string())).toString()
                                : write(name, qml);
        // No initial properties are passed, which is what leaves the required `greeting` of
        // Required.qml unset.
        std::unique_ptr<QQuickWindow> window(QmlWindow::create(engine, url));
        EXPECT_FALSE(window) << name;
    }
}

// What the window warnings said during one call.
QStringList* capturedWarnings = nullptr;
// Qt takes a plain function as message handler, so the list is reached through the global pointer.
// Messages other than warnings are dropped, and nothing is passed on to the previous handler.
void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (capturedWarnings && type == QtWarningMsg) capturedWarnings->append(message);
}

// A window by module and type: a module or type that is not there, or a type
// that is no window, gives nothing, and the log says which one was asked for.
TEST_F(QmlWindowTest, AModuleTypeThatIsMissingOrNoWindowGivesNothingAndIsNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {"Lanternfig.Nowhere", "View"},
        {"Lanternfig.Style", "NoSuchView"},
        {"Lanternfig.Style", "Glyph"},  // an item, not a window
    };
    for (const auto& [uri, type] : cases) {
        SCOPED_TRACE(std::string(uri) + " " + type);
        QStringList warnings;
        capturedWarnings = &warnings;
        const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
        std::unique_ptr<QQuickWindow> window(QmlWindow::fromModule(engine, uri, type));
        // The handler is restored before the pointer is cleared and before any expectation runs.
        // `warnings` lives for one turn of the loop, so the pointer must not outlast it.
        qInstallMessageHandler(previous);
        capturedWarnings = nullptr;
        EXPECT_FALSE(window);
        EXPECT_TRUE(warnings.join('\n').contains(QString::fromLatin1(type))) << warnings.join('\n').toStdString();
    }
}

}  // namespace
}  // namespace lanternfig
