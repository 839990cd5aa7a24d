// The real lanternfig-companion in child processes, each run with its own
// runtime, config and home folders, offscreen.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

#include <memory>

#include "testing/CompanionProgram.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// One run of the program and what it has logged so far.
struct ProgramRun {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString log;

    bool logs(const QString& needle, int timeoutMs = 10000) {
        return testing::waitForLog(*process, log, needle, timeoutMs);
    }
    // Set up: serving its socket, and (since it listens before it starts
    // serving) ready for second launches.
    bool becomesReady() { return logs("serving on"); }

    // Sends `signal` to this child and waits for a clean end.
    void endWith(int signal) {
        ASSERT_GT(process->processId(), 0);
        ::kill(static_cast<pid_t>(process->processId()), signal);
        ASSERT_TRUE(process->waitForFinished(5000)) << "still running after signal " << signal;
        log += QString::fromUtf8(process->readAllStandardError());
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(process->exitCode(), 0) << "signal " << signal;
    }
};

class CompanionProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }

    std::unique_ptr<ProgramRun> launch() {
        auto run = std::make_unique<ProgramRun>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
        environment.insert("HOME", QString::fromStdString((root.path() / "home").string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_QUICK_BACKEND", "software");
        run->process->setProcessEnvironment(environment);
        run->process->start(QString(LANTERNFIG_BIN_DIR "/lanternfig-companion"), {});
        EXPECT_TRUE(run->process->waitForStarted(5000));
        return run;
    }

    void markWelcomed() {
        fs::create_directories(config / "lanternfig");
        std::ofstream(config / "lanternfig/companion.json") << R"({"welcomed":true})";
    }

    static ino_t inodeOf(const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    TemporaryFolder root;
    fs::path runtime = root.path() / "run";
    fs::path config = root.path() / "config";
    fs::path folder = runtime / "lanternfig";
    fs::path socket = folder / "companion.sock";
    fs::path channel = folder / "companion-window.sock";
    fs::path autostart = config / "autostart/dev.lanternfig.Lanternfig.Companion.desktop";
};

TEST_F(CompanionProgramTest, SecondLaunchShowsTheFirstWindowAndLeaves) {
    markWelcomed();
    auto first = launch();
    ASSERT_TRUE(first->becomesReady()) << first->log.toStdString();
    EXPECT_FALSE(first->logs("window shown", 300)) << "a welcomed launch is silent";
    const ino_t served = inodeOf(socket);

    // The second launch leaves on its own; the limit only catches a launch
    // that stays, with room for a loaded machine.
    auto second = launch();
    ASSERT_TRUE(second->process->waitForFinished(10000)) << "the second launch must leave";
    EXPECT_EQ(second->process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->process->exitCode(), 0);
    EXPECT_EQ(second->process->readAllStandardError(), "");
    EXPECT_TRUE(first->logs("window shown", 5000)) << first->log.toStdString();
    EXPECT_EQ(inodeOf(socket), served) << "the second launch never touches the socket";

    first->endWith(SIGTERM);
    EXPECT_FALSE(fs::exists(socket)) << "quitting removes the socket file";
    EXPECT_FALSE(fs::exists(channel));
    EXPECT_TRUE(fs::exists(folder / "companion.lock")) << "the lock file stays; only its lock goes";
}

TEST_F(CompanionProgramTest, FirstLaunchEverWelcomesTheUserOnce) {
    auto first = launch();
    ASSERT_TRUE(first->logs("window shown")) << first->log.toStdString();
    EXPECT_EQ(testing::readFile(config / "lanternfig/companion.json"), "{\"welcomed\":true}\n");
    EXPECT_NE(testing::readFile(autostart).find("\nExec=\"" LANTERNFIG_BIN_DIR "/lanternfig-companion\"\n"),
              std::string::npos)
        << testing::readFile(autostart);
    first->endWith(SIGTERM);

    auto later = launch();
    ASSERT_TRUE(later->becomesReady());
    later->endWith(SIGTERM);
    EXPECT_FALSE(later->log.contains("window shown")) << later->log.toStdString();
    EXPECT_TRUE(fs::exists(autostart));
}

TEST_F(CompanionProgramTest, TerminationSignalsEndItCleanly) {
    markWelcomed();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        auto companion = launch();
        ASSERT_TRUE(companion->becomesReady()) << "signal " << signal;
        companion->endWith(signal);
        EXPECT_FALSE(fs::exists(socket)) << "signal " << signal;
        EXPECT_FALSE(fs::exists(channel)) << "signal " << signal;
    }
}

TEST_F(CompanionProgramTest, ACrashLeavesNothingThatBlocksTheNextLaunch) {
    markWelcomed();
    auto crashed = launch();
    ASSERT_TRUE(crashed->becomesReady());
    crashed->process->kill();  // SIGKILL: no clean-up at all
    ASSERT_TRUE(crashed->process->waitForFinished(5000));
    ASSERT_TRUE(fs::exists(socket) && fs::exists(channel)) << "a killed instance leaves its files behind";

    auto next = launch();
    ASSERT_TRUE(next->becomesReady()) << next->log.toStdString();
    auto second = launch();
    ASSERT_TRUE(second->process->waitForFinished(10000));
    EXPECT_TRUE(next->logs("window shown", 5000)) << "the new instance answers, not the stale file";
    next->endWith(SIGTERM);
}

}  // namespace
}  // namespace lanternfig
