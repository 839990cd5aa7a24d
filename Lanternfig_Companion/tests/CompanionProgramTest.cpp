// The real lanternfig-companion in child processes, each run with its own
// runtime, config and home folders, offscreen.
#include <QProcess>
#include <QProcessEnvironment>

#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "WindowChannel.h"

#include "testing/CompanionProgram.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// One run of the program and what it has logged so far.
struct ProgramRun {
    // QProcess can be neither copied nor moved, so the pointer is what lets a run be handed
    // around. Destroying a QProcess kills a child that still runs, so a test left early by an
    // ASSERT leaves no Companion behind.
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
        // processId() is 0 once the child has gone, and kill(0, signal) would hit the whole
        // process group of the test itself.
        ASSERT_GT(process->processId(), 0);
        ::kill(static_cast<pid_t>(process->processId()), signal);
        // A failed ASSERT leaves just this helper; the calling test goes on with its next line.
        ASSERT_TRUE(process->waitForFinished(5000)) << "still running after signal " << signal;
        // Takes in what was still unread when the child ended, so a search of the log after
        // endWith covers the run to its last line.
        log += QString::fromUtf8(process->readAllStandardError());
        // A child killed by the signal's default action would report CrashExit. NormalExit with
        // code 0 shows that the program caught the signal and returned by itself.
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(process->exitCode(), 0) << "signal " << signal;
    }
};

// The "VmHWM" line of /proc/PID/status: the peak resident memory in KiB.
long peakResidentKiB(pid_t pid) {
    std::string status = testing::readFile("/proc/" + std::to_string(pid) + "/status");
    auto at = status.find("VmHWM:");
    // "VmHWM:" has 6 characters, and stol skips the blanks after it and stops at the unit: "VmHWM:
    // 81234 kB" gives 81234. Without the line the result is -1, which callers must rule out before
    // they subtract.
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// Each entry of /proc/PID/fd is one open descriptor. The iterator throws if the process has gone,
// so the child must still be running.
std::size_t descriptorCount(pid_t pid) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
    return count;
}

sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is left alone, so sun_path stays terminated. The
    // path has to fit into the remaining bytes, 107 on Linux.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A process that connects to `path` and hangs up at once, over and over,
// for `seconds`. Only system calls run after the fork.
pid_t startConnectLoop(const fs::path& path, int seconds) {
    // Built before the fork because fs::path and the allocator are off limits in the child: a lock
    // held by another thread of the test at that moment would stay locked there for good.
    const sockaddr_un address = addressOf(path);
    pid_t child = ::fork();
    // The parent goes back with the child's pid and has to reap it with waitpid. The child stays
    // below and leaves through _exit, which skips the exit handlers and buffered output it
    // inherited from the test.
    if (child != 0) return child;
    timespec start{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    // Just whole seconds are compared, so 3 means between two and three seconds: a start at 10.9
    // ends when the clock reaches 13.0.
    do {
        // Results are ignored on purpose of the loop: a refused connection or a vanished socket
        // file simply leads to the next turn, so it keeps running after the Companion has quit.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
        ::clock_gettime(CLOCK_MONOTONIC, &now);
    } while (now.tv_sec - start.tv_sec < seconds);
    ::_exit(0);
}

// GoogleTest builds a new fixture for each test, so tests share no folders, while all launches
// within one test do. That is how a second launch meets the first, and how a later one finds the
// files an earlier one left.
class CompanionProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime);
        // The XDG rules ask for a runtime folder with mode 0700, and create_directories leaves the
        // mode to the umask.
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }

    // Returns as soon as the process has started, which is before it serves anything; callers wait
    // with becomesReady() or logs(). The test's own environment is the base, and the folder
    // variables are replaced so that the child works under the temporary root.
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
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(run->process->waitForStarted(5000));
        return run;
    }

    // Has to run before launch(), or the program takes the launch for the first one and shows its
    // window. The temporary stream is closed at the end of its statement, so the content is on
    // disk by then.
    void markWelcomed() {
        fs::create_directories(config / "lanternfig");
        std::ofstream(config / "lanternfig/companion.json") << R"({"welcomed":true})";
    }

    // The inode tells whether a path still names the same file: a socket removed and bound again
    // normally gets another number. A missing file gives 0.
    static ino_t inodeOf(const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    // Members are initialised in the order they are declared, so the root has to stay above the
    // paths built from it.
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
    // The absence matters for the later check too: a "window shown" found after the second launch
    // can then come from nothing but that launch.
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
    // Compared while the first instance still runs, because its end removes the file.
    EXPECT_EQ(inodeOf(socket), served) << "the second launch never touches the socket";

    first->endWith(SIGTERM);
    EXPECT_FALSE(fs::exists(socket)) << "quitting removes the socket file";
    EXPECT_FALSE(fs::exists(channel));
    EXPECT_TRUE(fs::exists(folder / "companion.lock")) << "the lock file stays; only its lock goes";
}

TEST_F(CompanionProgramTest, FirstLaunchEverWelcomesTheUserOnce) {
    auto first = launch();
    // The files are read right after this line appears, so the test relies on the program having
    // written both before it logs the window.
    ASSERT_TRUE(first->logs("window shown")) << first->log.toStdString();
    EXPECT_EQ(testing::readFile(config / "lanternfig/companion.json"), "{\"welcomed\":true}\n");
    // The newlines at both ends of the search text make it match a whole line, quotes included.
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
    // Each signal gets a new process over the folders the previous one left. By default all three
    // would end a process without any clean-up, so the missing socket files show that a handler
    // ran.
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
    // Checks the premise: without stale files the next launch would have nothing to overcome.
    ASSERT_TRUE(fs::exists(socket) && fs::exists(channel)) << "a killed instance leaves its files behind";

    auto next = launch();
    ASSERT_TRUE(next->becomesReady()) << next->log.toStdString();
    auto second = launch();
    ASSERT_TRUE(second->process->waitForFinished(10000));
    EXPECT_TRUE(next->logs("window shown", 5000)) << "the new instance answers, not the stale file";
    next->endWith(SIGTERM);
}

TEST_F(CompanionProgramTest, AFloodOfRefusedCallersCostsNeitherMemoryNorTheWindow) {
    // The first launch shows the window, so every refusal reaches a view.
    auto companion = launch();
    ASSERT_TRUE(companion->logs("window shown")) << companion->log.toStdString();
    const auto pid = static_cast<pid_t>(companion->process->processId());
    // The peak never falls, so the difference also catches memory that was taken and given back
    // during the flood.
    const long peakBefore = peakResidentKiB(pid);
    ASSERT_GT(peakBefore, 0);

    constexpr int floodSeconds = 3;
    // Separate processes keep the flood going while this one is blocked timing an answer.
    std::vector<pid_t> flooders = {startConnectLoop(socket, floodSeconds), startConnectLoop(socket, floodSeconds)};
    QElapsedTimer flood;
    flood.start();
    double slowestAnswer = 0;
    int answers = 0;
    // Ends at 3 * 1000 - 500 = 2500 ms. With the 100 ms pause in each turn that allows about 25
    // answers at most, of which more than 5 are asked for below.
    while (flood.elapsed() < floodSeconds * 1000 - 500) {
        QElapsedTimer asked;
        asked.start();
        // The 5 second limit is well above the 1 second allowed below, so a slow answer is
        // measured instead of counting as none.
        EXPECT_TRUE(WindowChannel::askToShow(channel, std::chrono::seconds(5))) << "the window channel stopped answering";
        slowestAnswer = std::max(slowestAnswer, asked.elapsed() / 1000.0);
        ++answers;
        ::usleep(100'000);
    }
    // Before, the queued refusals grew by gigabytes within minutes.
    const long grownKiB = peakResidentKiB(pid) - peakBefore;
    // Quitting in the middle of the flood.
    QElapsedTimer quitting;
    quitting.start();
    companion->endWith(SIGTERM);
    const double quitSeconds = quitting.elapsed() / 1000.0;
    // Reaped after the quit has been timed; otherwise the flooders would stay as zombies.
    for (pid_t flooder : flooders) ::waitpid(flooder, nullptr, 0);

    EXPECT_GT(answers, 5);
    EXPECT_LT(slowestAnswer, 1.0) << "the window channel answers within a second throughout";
    EXPECT_LT(quitSeconds, 1.0) << "SIGTERM is honoured at once";
    EXPECT_LE(grownKiB, 50 * 1024) << "peak resident memory grew by " << grownKiB << " KiB";
    std::printf("flood: %d window answers, slowest %.3f s, quit in %.3f s, peak grew %ld KiB\n", answers,
                slowestAnswer, quitSeconds, grownKiB);
}

TEST_F(CompanionProgramTest, IdleWindowChannelConnectionsAreDroppedAndTheChannelStays) {
    markWelcomed();
    auto companion = launch();
    ASSERT_TRUE(companion->becomesReady()) << companion->log.toStdString();
    const auto pid = static_cast<pid_t>(companion->process->processId());
    const std::size_t descriptorsBefore = descriptorCount(pid);

    // Connections that never say a word; those the full backlog refuses are
    // simply not held.
    const sockaddr_un address = addressOf(channel);
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 2000; ++i) {
        // On a blocking socket connect would wait while the backlog is full. A non-blocking one
        // fails at once, and UniqueFd closes it at the end of the turn.
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        ASSERT_TRUE(fd) << "socket: " << std::strerror(errno);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            idle.push_back(std::move(fd));
        }
    }
    // The limit is put to the test just when more connections are held here than the Companion may
    // accept.
    ASSERT_GT(idle.size(), static_cast<std::size_t>(WindowChannel::maxConnections));
    // A connection costs the Companion a descriptor once it is accepted; those still waiting in
    // the backlog cost none.
    EXPECT_LT(descriptorCount(pid), descriptorsBefore + 50) << "the Companion holds only a few of them";

    // After the idle time-out every one of them has been hung up on.
    ::usleep(static_cast<useconds_t>(WindowChannel::idleTimeout.count() * 1000 + 1500'000));
    std::size_t hungUp = 0;
    for (const auto& fd : idle) {
        char byte;
        // recv gives 0 when the other side has closed, and -1 while the connection is open and
        // silent, so just the dropped ones count.
        if (::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0) ++hungUp;
    }
    EXPECT_EQ(hungUp, idle.size());
    idle.clear();

    EXPECT_TRUE(fs::exists(channel)) << "the channel's socket file stays";
    auto second = launch();
    ASSERT_TRUE(second->process->waitForFinished(10000));
    EXPECT_EQ(second->process->readAllStandardError(), "");
    EXPECT_TRUE(companion->logs("window shown", 5000)) << companion->log.toStdString();
    companion->endWith(SIGTERM);
}

}  // namespace
}  // namespace lanternfig
