/*
 * Tests the model without starting it, so no socket is opened. Reports enter through recordEvent()
 * and recordKill(), wait in a batch and show only when the batch is applied, either by a direct
 * applyRecorded() or by the event loop in the test with threads. Emissions sits beside a model and
 * counts its signals, which is how the tests tell one update from many. The other tests cover the
 * state sentences, the login switch and the installed command, using files in a temporary folder.
 */
#include "CompanionModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "CompanionTexts.h"
#include "testing/CompanionProgram.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Only "request" changes with its number, and zero takes the plural.
TEST(CompanionTexts, CountersAgreeWithTheirNumbers) {
    EXPECT_EQ(CompanionTexts::counters(1, 1, 1), "1 stopped · 1 request · 1 refused");
    EXPECT_EQ(CompanionTexts::counters(0, 0, 2), "0 stopped · 0 requests · 2 refused");
    EXPECT_EQ(CompanionTexts::counters(2, 5, 0), "2 stopped · 5 requests · 0 refused");
}

// Counts every change signal of a model by name.
struct Emissions {
    // The connections capture this object and have no context object to end them, so it must
    // neither move nor be destroyed while the model can still emit.
    explicit Emissions(CompanionModel& model) {
        // Makes one counting slot per signal name. An entry appears with its first signal, so an
        // empty map means that nothing was emitted.
        auto count = [this](const char* name) { return [this, name] { ++counts[name]; }; };
        QObject::connect(&model, &CompanionModel::stateChanged, count("state"));
        QObject::connect(&model, &CompanionModel::allowedChanged, count("allowed"));
        QObject::connect(&model, &CompanionModel::deniedChanged, count("denied"));
        QObject::connect(&model, &CompanionModel::countersTextChanged, count("counters"));
        QObject::connect(&model, &CompanionModel::recentChanged, count("recent"));
        QObject::connect(&model, &CompanionModel::cliMessageChanged, count("cliMessage"));
        QObject::connect(&model, &CompanionModel::launchAtLoginChanged, count("launchAtLogin"));
        QObject::connect(&model, &CompanionModel::loginErrorChanged, count("loginError"));
    }
    // Reading a name with [] inserts a zero, so compare the whole map before looking up single
    // names.
    std::map<std::string, int> counts;
};

class CompanionModelTest : public ::testing::Test {
protected:
    // Declared before the paths because they are derived from it.
    TemporaryFolder root;
    CompanionPaths paths = testing::pathsIn(root.path());
};

TEST_F(CompanionModelTest, KeepsTheSixNewestEventsAndCountsByPrefixInOneUpdate) {
    CompanionModel model(paths, "");
    Emissions emitted(model);
    const char* events[] = {
        "denied: the calling process is not the Lanternfig app (/usr/bin/perl pid 9)",
        "allowed: /usr/bin/lanternfig-app pid 10",
        "denied: the calling process is not the Lanternfig app (/usr/bin/python3 pid 11)",
        "allowed: /usr/bin/lanternfig pid 12",
        "something else entirely",
        "Allowed: wrong case counts nowhere",
        "allowed: /usr/bin/lanternfig-app pid 13",
        "denied: the calling process belongs to another user (? pid 14 uid 0)",
        "denied: the calling process is not the Lanternfig app (/usr/bin/nc pid 16)",
    };
    // Recording only queues; the counters, the list and the signals must stay untouched until
    // applyRecorded().
    for (const char* event : events) model.recordEvent(QString::fromUtf8(event));
    EXPECT_EQ(model.allowed(), 0) << "nothing shows before the frame ends";
    EXPECT_TRUE(emitted.counts.empty());
    model.applyRecorded();

    // Indexes 1, 3 and 6 start with "allowed:" and 0, 2, 7 and 8 with "denied:". The match is
    // case-sensitive, so "Allowed:" at index 5 raises no counter but is still listed.
    EXPECT_EQ(model.allowed(), 3);
    EXPECT_EQ(model.denied(), 4);
    EXPECT_EQ(model.stopped(), 0);
    EXPECT_EQ(model.countersText(), QString::fromUtf8("0 stopped · 3 requests · 4 refused"));
    QStringList expected;
    // Without the three admitted callers six of the nine events remain, which fills the list
    // exactly, so index 0 is still in it.
    for (int i : {8, 7, 5, 4, 2}) expected << QString::fromUtf8(events[i]);
    expected << QString::fromUtf8(events[0]);
    EXPECT_EQ(model.recent(), expected) << "newest first; admitted callers are counted, not listed";
    const std::map<std::string, int> once = {{"allowed", 1}, {"denied", 1}, {"counters", 1}, {"recent", 1}};
    // Compares the whole map, so a signal for something that did not change would fail the test
    // too.
    EXPECT_EQ(emitted.counts, once) << "nine records, one update";

    // A later batch goes in front of what is shown; an empty frame changes nothing.
    model.recordEvent("denied: the calling process is not the Lanternfig app (/usr/bin/nc pid 15)");
    model.applyRecorded();
    // The second call finds nothing queued. It must not emit, which is why the "recent" count ends
    // at 2 and not 3.
    model.applyRecorded();
    EXPECT_EQ(model.denied(), 5);
    EXPECT_EQ(model.recent().size(), 6);
    EXPECT_EQ(model.recent().front(), "denied: the calling process is not the Lanternfig app (/usr/bin/nc pid 15)");
    // The new line makes seven, so events[0] falls off the end and events[2] becomes the last.
    EXPECT_EQ(model.recent().back(), QString::fromUtf8(events[2])) << "the oldest dropped";
    EXPECT_EQ(emitted.counts["recent"], 2);
}

// The application checks the Companion's status every few seconds: a stop
// must stay in sight however many checks follow it.
TEST_F(CompanionModelTest, RoutineChecksDoNotPushAStopOutOfSight) {
    CompanionModel model(paths, "");
    Emissions emitted(model);
    CompanionKillResult stop;
    stop.outcome = CompanionKillResult::Outcome::terminated;
    stop.server = {5173, 4242, "node"};
    model.recordEvent("allowed: /usr/bin/lanternfig-app pid 10");
    model.recordKill(stop);
    model.applyRecorded();
    // Each check is applied in a frame of its own, so a list that took in admitted callers would
    // have lost the stop after six rounds.
    for (int i = 0; i < 20; ++i) {
        model.recordEvent("allowed: /usr/bin/lanternfig-app pid 10");
        model.applyRecorded();
    }
    EXPECT_EQ(model.recent(), QStringList({"terminated: node :5173 (pid 4242)"}));
    // One check came with the stop and twenty followed it.
    EXPECT_EQ(model.allowed(), 21);
    EXPECT_EQ(model.stopped(), 1);
    EXPECT_EQ(emitted.counts["recent"], 1) << "a check that adds no line leaves the list alone";
}

TEST_F(CompanionModelTest, ANameWithALineBreakStaysOnItsOwnLine) {
    CompanionModel model(paths, "");
    CompanionKillResult stop;
    stop.outcome = CompanionKillResult::Outcome::refused;
    // The name holds a line break followed by text shaped like another record. It must stay one
    // entry, so the break is shown as U+FFFD.
    stop.server = {5173, 4242, "node\nterminated: postgres :5432 (pid 1)"};
    model.recordKill(stop);
    model.recordEvent("denied: the calling process is not the Lanternfig app (/tmp/x\nallowed: y pid 7)");
    model.applyRecorded();
    // The denial was recorded last and so comes first, although both belong to the same batch.
    EXPECT_EQ(model.recent(),
              QStringList({QString::fromUtf8("denied: the calling process is not the Lanternfig app "
                                             "(/tmp/x\uFFFDallowed: y pid 7)"),
                           QString::fromUtf8("refused: node\uFFFDterminated: postgres :5432 (pid 1) :5173 (pid 4242)")}));
    // The prefix counts only at the very start of a record; the "allowed:" inside the path adds
    // nothing.
    EXPECT_EQ(model.allowed(), 0);
    EXPECT_EQ(model.denied(), 1);
}

TEST_F(CompanionModelTest, ReportsFromManyThreadsArriveExactlyAndAtMostOnceAFrame) {
    CompanionModel model(paths, "");
    Emissions emitted(model);
    // 4 threads with 20000 reports each make 80000. Odd numbers are denials and even ones
    // admissions, so each counter must end at exactly 40000.
    constexpr int threads = 4, each = 20000;
    std::vector<std::thread> reporters;
    for (int t = 0; t < threads; ++t) {
        // The thread number is copied because the loop goes on changing it; the model can be taken
        // by reference because every thread is joined before it goes out of scope.
        reporters.emplace_back([&model, t] {
            for (int i = 0; i < each; ++i) {
                model.recordEvent(QString("%1: thread %2 report %3").arg(i % 2 ? "denied" : "allowed").arg(t).arg(i));
            }
        });
    }
    // No events run on this thread until all reporters have finished, so the whole flood is
    // waiting when the first frame comes. The single update expected below depends on this order.
    for (auto& reporter : reporters) reporter.join();
    // One wake-up is queued for the whole flood; the frame timer then applies it.
    QElapsedTimer timer;
    timer.start();
    // Ends when every report has been counted; the time limit turns a lost report into a failed
    // check instead of a hang.
    while (model.allowed() + model.denied() < threads * each && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(model.allowed(), threads * each / 2);
    EXPECT_EQ(model.denied(), threads * each / 2);
    // 40000 denials qualify for the list, but it keeps no more than its limit.
    EXPECT_EQ(model.recent().size(), CompanionModel::recentLimit);
    EXPECT_EQ(emitted.counts["recent"], 1);
    EXPECT_EQ(emitted.counts["counters"], 1);
}

TEST_F(CompanionModelTest, TellsReadersOnlyAboutRealChanges) {
    CompanionModel model(paths, "");
    Emissions emitted(model);

    EXPECT_EQ(model.statusText(), QString::fromUtf8("Starting…"));
    // Setting the state the model already has must be silent, and so must the repeated failure
    // below; only the first change to Failed is counted.
    model.setState(CompanionModel::State::Starting);
    model.setState(CompanionModel::State::Failed, "Another Companion is already running.");
    model.setState(CompanionModel::State::Failed, "Another Companion is already running.");
    EXPECT_EQ(emitted.counts["state"], 1);
    EXPECT_EQ(model.statusText(), "Another Companion is already running.");
    model.setState(CompanionModel::State::Failed, "Could not start: pathTooLong");
    EXPECT_EQ(emitted.counts["state"], 2) << "a new failure sentence is a change";
    // Running has a sentence of its own, so the text passed along with it is not shown.
    model.setState(CompanionModel::State::Running, "ignored");
    EXPECT_EQ(model.statusText(), "Running. Ready to help Lanternfig.");

    model.refreshLaunchAtLogin();
    // Switching off without an autostart file is neither a change nor an error, so both signals
    // stay at zero.
    model.setLaunchAtLogin(false);  // already off, nothing to remove
    EXPECT_EQ(emitted.counts["launchAtLogin"], 0);
    EXPECT_EQ(emitted.counts["loginError"], 0);
}

TEST_F(CompanionModelTest, LoginSwitchFollowsTheAutostartFile) {
    CompanionModel model(paths, "");
    const fs::path entry = paths.configHome / "autostart/dev.lanternfig.Lanternfig.Companion.desktop";

    model.setLaunchAtLogin(true);
    EXPECT_TRUE(model.launchAtLogin());
    EXPECT_TRUE(model.loginError().isEmpty());
    // The path is quoted so that a space in it does not split the command into several arguments.
    EXPECT_NE(testing::readFile(entry).find("Exec=\"" + paths.executable.string() + "\"\n"), std::string::npos);

    model.setLaunchAtLogin(false);
    EXPECT_FALSE(model.launchAtLogin());
    EXPECT_FALSE(fs::exists(entry));

    // A regular file where the autostart folder belongs: the switch stays off
    // and says why.
    fs::remove_all(paths.configHome / "autostart");
    // The temporary stream closes at the end of the statement, so the file is in place before the
    // switch is tried. With a file there, the folder can't be created.
    std::ofstream(paths.configHome / "autostart") << "in the way";
    model.setLaunchAtLogin(true);
    EXPECT_FALSE(model.launchAtLogin());
    // The message names the folder and gives the system's own reason, so the user can find what is
    // in the way.
    EXPECT_EQ(model.loginError(),
              QString::fromStdString("Could not create " + (paths.configHome / "autostart").string() +
                                     ": Not a directory."));

    // With the obstacle gone the same model succeeds, which shows that a failure leaves nothing
    // behind that blocks a later try.
    fs::remove(paths.configHome / "autostart");
    model.setLaunchAtLogin(true);
    EXPECT_TRUE(model.launchAtLogin());
    EXPECT_TRUE(model.loginError().isEmpty()) << "the next success clears the error";
}

TEST_F(CompanionModelTest, InstallMessagesSayWhereTheLinkIsAndWhetherPathFindsIt) {
    const QString description = QString::fromStdString(std::string(CompanionTexts::toolDescription));
    const std::string link = (paths.binDirectory / "lanternfig").string();
    // The cases build on one another in this order: the missing tool comes first because the file
    // is never removed once written, and the third case finds the link the second one made.
    struct Case {
        const char* what;
        bool toolPresent;
        // The search path given to the model. The second case ends the directory with a slash and
        // must still be recognised as the bin directory.
        std::string path;
        std::string expected;
    } cases[] = {
        {"tool missing", false, paths.binDirectory.string(), "The command-line tool is missing from this app."},
        {"on PATH", true, "/usr/bin:" + paths.binDirectory.string() + "/",
         "Installed at " + link + ". Try `lanternfig list` in a new terminal."},
        {"again, already installed", true, paths.binDirectory.string(),
         "Installed at " + link + ". Try `lanternfig list` in a new terminal."},
        {"not on PATH", true, "/usr/bin:/bin",
         "Installed at " + link + ". Add ~/.local/bin to your PATH if `lanternfig` isn't found."},
    };
    for (const auto& c : cases) {
        if (c.toolPresent) testing::writeExecutable(paths.tool);
        CompanionModel model(paths, c.path);
        // Holds in the later cases too, where the link already exists: a new model shows the
        // description until an install has been asked for.
        EXPECT_EQ(model.cliCaption(), description) << c.what;
        model.installCommandLineTool();
        EXPECT_EQ(model.cliMessage().toStdString(), c.expected) << c.what;
        // Once there is a message, it takes the place of the description in the caption.
        EXPECT_EQ(model.cliCaption(), model.cliMessage()) << c.what;
    }
    // Repeated installs must leave the link pointing at the tool itself.
    EXPECT_EQ(fs::read_symlink(link), paths.tool);
}

// ~/.local/bin means the home the user's shell has: a session with its own
// HOME gets the command there, and a relative HOME is no home at all.
TEST_F(CompanionModelTest, TheCommandGoesUnderTheHomeOfTheEnvironment) {
    // Nothing creates this folder beforehand, so the install has to make the missing directories
    // on the way to the link.
    const fs::path home = root.path() / "sandbox-home";
    {
        testing::ScopedEnvironment variable("HOME", home.string());
        CompanionPaths current = CompanionPaths::current();
        EXPECT_EQ(current.binDirectory, home / ".local/bin");

        // The tool is set to the one in the temporary folder, while the bin directory stays as
        // derived from HOME, which is the part under test.
        current.tool = paths.tool;
        testing::writeExecutable(current.tool);
        CompanionModel model(current, current.binDirectory.string());
        model.installCommandLineTool();
        EXPECT_EQ(fs::read_symlink(home / ".local/bin/lanternfig"), paths.tool) << model.cliMessage().toStdString();
    }
    testing::ScopedEnvironment relative("HOME", "sandbox-home");
    // Checks only that the relative value was not used as it stands, not which directory takes its
    // place.
    EXPECT_TRUE(CompanionPaths::current().binDirectory.is_absolute());
}

}  // namespace
}  // namespace lanternfig
