// The real lanternfig-companion in child processes, each run with its own
// runtime, config and home folders, offscreen.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

#include <memory>
#include <thread>

#include "CompanionTestSupport.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

class CompanionProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }

    std::unique_ptr<QProcess> launch() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
        environment.insert("HOME", QString::fromStdString((root.path() / "home").string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_QUICK_BACKEND", "software");
        process->setProcessEnvironment(environment);
        process->start(QString(LANTERNFIG_BIN_DIR "/lanternfig-companion"), {});
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    static ino_t inodeOf(const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    // The instance is set up once it listens for second launches (on a fresh
    // socket file, not one a crashed instance left).
    bool becomesReady(QProcess& process, ino_t stale = 0) {
        for (int i = 0; i < 200 && process.state() == QProcess::Running; ++i) {
            ino_t inode = inodeOf(channel);
            if (inode != 0 && inode != stale) return true;
            process.waitForReadyRead(25);
        }
        return false;
    }

    void markWelcomed() {
        fs::create_directories(config / "lanternfig");
        std::ofstream(config / "lanternfig/companion.json") << R"({"welcomed":true})";
    }

    // Sends `signal` to a child this test started and waits for a clean end.
    static void endWith(QProcess& process, int signal) {
        ASSERT_GT(process.processId(), 0);
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(5000)) << "still running after signal " << signal;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(process.exitCode(), 0) << "signal " << signal;
    }

    TemporaryFolder root;
    fs::path runtime = root.path() / "run";
    fs::path config = root.path() / "config";
    fs::path folder = runtime / "lanternfig";
    fs::path channel = folder / "companion-window.sock";
    fs::path autostart = config / "autostart/dev.lanternfig.Lanternfig.Companion.desktop";
};

TEST_F(CompanionProgramTest, SecondLaunchShowsTheFirstWindowAndLeaves) {
    markWelcomed();
    auto first = launch();
    ASSERT_TRUE(becomesReady(*first));
    QString firstLog;
    EXPECT_FALSE(testing::waitForLog(*first, firstLog, "window shown", 300)) << "a welcomed launch is silent";

    QElapsedTimer timer;
    timer.start();
    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(2000)) << "the second launch must leave within 2 s";
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(second->readAllStandardError(), "");
    EXPECT_TRUE(testing::waitForLog(*first, firstLog, "window shown", 5000)) << firstLog.toStdString();

    endWith(*first, SIGTERM);
    EXPECT_FALSE(fs::exists(channel));
    EXPECT_TRUE(fs::exists(folder / "companion.lock")) << "the lock file stays; only its lock goes";
}

TEST_F(CompanionProgramTest, FirstLaunchEverWelcomesTheUserOnce) {
    auto first = launch();
    QString log;
    ASSERT_TRUE(testing::waitForLog(*first, log, "window shown")) << log.toStdString();
    EXPECT_EQ(testing::readFile(config / "lanternfig/companion.json"), "{\"welcomed\":true}\n");
    EXPECT_NE(testing::readFile(autostart).find("\nExec=\"" LANTERNFIG_BIN_DIR "/lanternfig-companion\"\n"),
              std::string::npos)
        << testing::readFile(autostart);
    endWith(*first, SIGTERM);

    auto later = launch();
    ASSERT_TRUE(becomesReady(*later));
    endWith(*later, SIGTERM);
    log = QString::fromUtf8(later->readAllStandardError());
    EXPECT_FALSE(log.contains("window shown")) << log.toStdString();
    EXPECT_TRUE(fs::exists(autostart));
}

TEST_F(CompanionProgramTest, TerminationSignalsEndItCleanly) {
    markWelcomed();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        auto companion = launch();
        ASSERT_TRUE(becomesReady(*companion)) << "signal " << signal;
        endWith(*companion, signal);
        EXPECT_FALSE(fs::exists(channel)) << "signal " << signal;
    }
}

TEST_F(CompanionProgramTest, ACrashLeavesNothingThatBlocksTheNextLaunch) {
    markWelcomed();
    auto crashed = launch();
    ASSERT_TRUE(becomesReady(*crashed));
    crashed->kill();  // SIGKILL: no clean-up at all
    ASSERT_TRUE(crashed->waitForFinished(5000));
    ASSERT_TRUE(fs::exists(channel)) << "a killed instance leaves its files behind";

    auto next = launch();
    // The next instance holds the lock before it replaces the stale channel;
    // a second launch from then on waits for it.
    // (Read from the kernel's lock table, so the test never takes the lock itself.)
    auto holdsLock = [&] {
        std::ifstream locks("/proc/locks");
        const std::string pid = std::to_string(next->processId());
        const std::string inode = ":" + std::to_string(inodeOf(folder / "companion.lock")) + " ";
        for (std::string line; std::getline(locks, line);) {
            if (line.find("FLOCK") != std::string::npos && line.find(" " + pid + " ") != std::string::npos &&
                line.find(inode) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < 200 && !holdsLock(); ++i) next->waitForReadyRead(25);
    ASSERT_TRUE(holdsLock());
    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(2000));
    QString log;
    EXPECT_TRUE(testing::waitForLog(*next, log, "window shown", 5000)) << "the new instance answers, not the stale file";
    endWith(*next, SIGTERM);
}

}  // namespace
}  // namespace lanternfig
