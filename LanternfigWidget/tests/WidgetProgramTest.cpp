// The real lanternfig-widget in child processes, with its own data, config
// and home folders.
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <gtest/gtest.h>

#include <memory>

#include "Widget/WidgetStore.h"
#include "WidgetSizes.h"
#include "WidgetTestSupport.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Starts the built program against a temporary root of its own, so a test neither reads nor
// changes the user's settings. launch hands back a running process for the test to steer, while
// run waits for the end and leaves the text in output. root has to stay declared before dataFile,
// whose initialiser reads it.
class WidgetProgramTest : public ::testing::Test {
protected:
    // The program with every XDG folder inside the temporary root.
    std::unique_ptr<QProcess> launch(const QStringList& arguments) {
        // Held by pointer because a QProcess can be neither copied nor moved. Destroying it kills
        // a child that is still running, so a test that stops early at a failed assertion leaves
        // no widget behind.
        auto process = std::make_unique<QProcess>();
        // Starting from the inherited environment keeps what the child needs to run, such as
        // DISPLAY, and only the folders below are replaced.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString((root.path() / "data").string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((root.path() / "config").string()));
        environment.insert("HOME", QString::fromStdString((root.path() / "home").string()));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QString(LANTERNFIG_BIN_DIR "/lanternfig-widget"), arguments);
        // An ASSERT cannot be used here, as it returns without a value and this function has one
        // to return.
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Runs to the end; its exit code, or -1 when it crashed or hung.
    int run(const QStringList& arguments) {
        auto process = launch(arguments);
        // After a minute the child counts as hung. The second wait lets the killed process be
        // collected before its object goes away, and output keeps the text of the run before.
        if (!process->waitForFinished(60000)) {
            process->kill();
            process->waitForFinished();
            return -1;
        }
        output = QString::fromUtf8(process->readAll());
        // The exit code means something only after a normal exit, so a crash is turned into -1,
        // which no expected code in these tests equals.
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    QString path(const fs::path& p) const { return QString::fromStdString(p.string()); }

    TemporaryFolder root;
    // Lies under the XDG_DATA_HOME that launch sets, so the two paths have to change together.
    fs::path dataFile = root.path() / "data/lanternfig/widget-data.json";
    QString output;
};

TEST_F(WidgetProgramTest, RendersWhateverTheDataFileHolds) {
    const fs::path data = root.path() / "given.json";
    // Among these are an object cut off in the middle of a string and text that is valid JSON but
    // no object. They must all end in a normal frame and exit code 0.
    const char* files[] = {"", "{\"themeID\":\"forest\",\"sources\":[{\"id\":\"lo", "\xff\xfe\x00garbage", "null"};
    for (const char* text : files) {
        SCOPED_TRACE(text);
        testing::writeWidgetText(data, text);
        const fs::path out = root.path() / "frame.png";
        // Without this the frame of the previous round would still be there and pass the size
        // check even if the program wrote nothing.
        fs::remove(out);
        ASSERT_EQ(run({"--render", "medium", "--out", path(out), "--data", path(data)}), 0) << output.toStdString();
        QImage image(path(out));
        // Medium is 360 by 170 pixels. A missing or unreadable picture loads as a null image of
        // size 0 by 0 and fails here.
        EXPECT_EQ(image.size(), QSize(360, 170));
    }
    EXPECT_FALSE(fs::exists(root.path() / "config/lanternfig/widget.json")) << "a render keeps no settings";
}

TEST_F(WidgetProgramTest, RejectsUnknownArgumentsWithUsage) {
    // The output file is given, so the size is the one thing wrong. Code 2 marks a usage error,
    // distinct from the -1 that run reports for a crash.
    EXPECT_EQ(run({"--render", "huge", "--out", "x.png"}), 2);
    EXPECT_TRUE(output.contains("unknown size huge"));
    EXPECT_TRUE(output.contains("usage: lanternfig-widget"));
}

// The widget runs on through a file that is missing, then corrupt, then good.
TEST_F(WidgetProgramTest, KeepsRunningThroughABadDataFile) {
    auto process = launch({});
    // False means the program is still alive after half a second, which is what the test wants.
    // The wait also gives it time to react to the state of the file, here one that does not exist
    // yet.
    EXPECT_FALSE(process->waitForFinished(500)) << process->readAll().toStdString();
    testing::writeWidgetText(dataFile, "{\"themeID\":");
    EXPECT_FALSE(process->waitForFinished(500));
    ASSERT_TRUE(WidgetStore(dataFile).write(
        WidgetData{"forest", {testing::localSource(Timestamp::now(), testing::widgetRows(3))}}));
    EXPECT_FALSE(process->waitForFinished(500));
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    // The program has five seconds to go after SIGTERM. How it exits is not checked, only that it
    // does.
    ASSERT_TRUE(process->waitForFinished(5000));
}

// Every size in every state, for people to look at, in build/artifacts.
// Runs under Xvfb, where the real renderer draws the glows too.
TEST(WidgetRenders, EverySizeInEveryState) {
    TemporaryFolder root;
    const fs::path data = root.path() / "widget-data.json";
    const Timestamp now = Timestamp::now();
    std::vector<WidgetServer> rows;
    const char* titles[] = {"Next.js", "Vite", "Django", "Rails", "Flask", "Storybook", "Jupyter", "Hugo"};
    for (int i = 0; i < 24; ++i) {
        // Ports run from 3000 in steps of 111 up to 3000 + 23 * 111 = 5553, well within 16 bits.
        // Rows 1, 6, 11, 16 and 21 are marked as exposed.
        const auto port = static_cast<std::uint16_t>(3000 + i * 111);
        rows.push_back(testing::widgetRow(port, titles[i % 8], i % 5 == 1, i == 3 ? std::optional<std::string>("")
                                                                                   : std::nullopt));
    }
    struct State {
        const char* name;
        std::optional<WidgetData> data;  // none: a corrupt file
    };
    // An age of 600 s is far beyond the two minutes that data counts as live, so the time the
    // renders take cannot blur the stale state.
    const State states[] = {
        {"live", WidgetData{"mycelium", {testing::localSource(now, rows, false, "This computer")}}},
        {"stale", WidgetData{"mycelium", {testing::localSource(now - 600, rows, false, "This computer")}}},
        {"nodata", std::nullopt},
        {"empty", WidgetData{"mycelium", {testing::localSource(now, {}, false, "This computer")}}},
    };
    fs::create_directories(LANTERNFIG_ARTIFACTS_DIR);
    for (const State& state : states) {
        if (state.data) {
            // The state before may have left its own data or the corrupt text, so a good state is
            // written where no file exists.
            fs::remove(data);
            ASSERT_TRUE(WidgetStore(data).write(*state.data));
        } else {
            testing::writeWidgetText(data, "{\"sources\":[{\"id\":\"local\",");
        }
        QImage live;
        for (const auto& size : WidgetSizes::all()) {
            SCOPED_TRACE(std::string(state.name) + " " + std::string(size.name));
            const std::string file = std::string(LANTERNFIG_ARTIFACTS_DIR) + "/widget-" + std::string(size.name) + "-" +
                                     state.name + ".png";
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            // The name is passed with its length, so it need not end in a null character.
            process.start(QString(LANTERNFIG_BIN_DIR "/lanternfig-widget"),
                          {"--render", QString::fromUtf8(size.name.data(), static_cast<int>(size.name.size())),
                           "--out", QString::fromStdString(file), "--data", QString::fromStdString(data.string())});
            ASSERT_TRUE(process.waitForFinished(60000));
            ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
            QImage image(QString::fromStdString(file));
            // Stops before the pixels are read, so a missing frame is reported as a wrong size and
            // not as a lack of colours.
            ASSERT_EQ(image.size(), QSize(size.width, size.height));
            // Something is drawn over the background.
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 2) {
                for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
            }
            EXPECT_GT(colours.size(), 50);
        }
    }
}

}  // namespace
}  // namespace lanternfig
