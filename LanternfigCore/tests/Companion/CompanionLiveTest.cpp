#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Discovery/Discovery.h"
#include "Processes/RunningProgram.h"
#include "Support/JsonCoding.h"
#include "Support/LanternfigConstants.h"
#include "testing/ChildProcess.h"
#include "testing/CompanionSockets.h"

namespace lanternfig {
namespace {

using testing::ChildProcess;

std::string helperProgram(const std::string& name) { return testing::binDir() + "/" + name; }

// A listener on a port below the system's ephemeral range, which bind(0)
// never hands out. On an ephemeral port, a listener of any other test on the
// machine that happened to get the same number within the stop's settle
// window made the stop report "respawned".
testing::ListenerProcess listenerOnAQuietPort() {
    unsigned ephemeralStart = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralStart;
    const unsigned low = ephemeralStart > 11024 ? ephemeralStart - 10000 : 1024;
    const unsigned span = std::max(ephemeralStart, low + 1) - low;
    std::uint32_t seed = static_cast<std::uint32_t>(::getpid()) * 2654435761u;
    for (int attempt = 0;; ++attempt) {
        seed = seed * 1664525u + 1013904223u;
        auto port = static_cast<std::uint16_t>(low + (seed >> 8) % span);
        try {
            return testing::ListenerProcess::start({"--port", std::to_string(port)});
        } catch (const std::runtime_error&) {
            if (attempt == 20) throw;  // taken; another number
        }
    }
}

// A Companion server in a process of its own that admits only `lanternfig-companion-test-client`.
class CompanionLive : public ::testing::Test {
protected:
    void SetUp() override {
        // The second allowed path is a copy a test makes and replaces.
        server.emplace(ChildProcess::start({helperProgram("lanternfig-companion-test-server"), "--socket", path,
                                            "--allow", helperProgram("lanternfig-companion-test-client"), "--allow",
                                            replaceable}));
        auto ready = server->readLine();
        ASSERT_EQ(ready, "ready " + std::to_string(server->pid()));
    }

    // Runs a client program to its end and returns the one JSON line it printed.
    Json runClient(const std::string& program, std::vector<std::string> arguments,
                   std::vector<std::string> environment = {}) {
        return runClientAt(helperProgram(program), std::move(arguments), std::move(environment));
    }
    Json runClientAt(const std::string& executable, std::vector<std::string> arguments,
                     std::vector<std::string> environment = {}) {
        std::vector<std::string> argv{executable, "--socket", path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess::Options options;
        options.environment = std::move(environment);
        auto client = ChildProcess::start(argv, options);
        clientPid = client.pid();
        auto line = client.readLine(std::chrono::seconds(30));
        client.wait();
        if (!line) return nullptr;
        return Json::parse(*line);
    }

    // The same, with the client traced by this test from its first instruction.
    Json runTracedClient(std::vector<std::string> arguments) {
        std::vector<std::string> argv{helperProgram("lanternfig-companion-test-client"), "--socket", path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (auto& argument : argv) args.push_back(argument.data());
        args.push_back(nullptr);
        // The leak checker cannot run in a traced process and would end the
        // client before its answer is written (sanitizer builds only).
        std::vector<std::string> variables{"ASAN_OPTIONS=detect_leaks=0"};
        for (char** entry = environ; *entry; ++entry) {
            std::string variable = *entry;
            if (variable.starts_with("ASAN_OPTIONS=")) {
                variables[0] = variable + ":detect_leaks=0";
            } else {
                variables.push_back(std::move(variable));
            }
        }
        std::vector<char*> environment;
        for (auto& variable : variables) environment.push_back(variable.data());
        environment.push_back(nullptr);
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return nullptr;
        pid_t child = ::fork();
        if (child == 0) {
            // Only plain system calls between fork and exec.
            ::dup2(output[1], STDOUT_FILENO);
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ::execve(args[0], args.data(), environment.data());
            ::_exit(127);
        }
        ::close(output[1]);
        UniqueFd reader(output[0]);
        if (child < 0) return nullptr;
        clientPid = child;
        int status = 0;
        while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
            int pass = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
            ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
        }
        std::string line(4096, '\0');
        ssize_t n = ::read(reader.get(), line.data(), line.size());
        if (n <= 0) return nullptr;
        line.resize(static_cast<std::size_t>(n));
        return Json::parse(line.substr(0, line.find('\n')));
    }

    testing::TemporaryFolder folder;
    std::string path = pathIn(folder, "lanternfig/companion.sock");
    std::string replaceable = pathIn(folder, "replaceable-client");
    std::optional<ChildProcess> server;
    pid_t clientPid = 0;
};

TEST_F(CompanionLive, AnAllowedClientGetsTheStatusOfTheServerProcess) {
    Json status = runClient("lanternfig-companion-test-client", {"status"});
    ASSERT_TRUE(status.is_object()) << status.dump();
    EXPECT_EQ(status["pid"], server->pid()) << status.dump();
    EXPECT_EQ(status["protocolVersion"], 1);
    EXPECT_EQ(status["companionVersion"], Lanternfig::version);
}

TEST_F(CompanionLive, TheSameClientUnderAnotherNameIsNotAllowed) {
    Json answer = runClient("lanternfig-companion-test-client-other", {"kill", "0123456789abcdef"});
    EXPECT_EQ(answer["error"], "unauthorized") << answer.dump();
    EXPECT_EQ(answer["message"], "Not allowed: the calling process is not the Lanternfig app (" +
                                     helperProgram("lanternfig-companion-test-client-other") + " pid " +
                                     std::to_string(clientPid) + ")");
}

TEST_F(CompanionLive, AnAllowedProgramStartedWithOtherCodeLoadedIsRefused) {
    // A library every program loads anyway, and folders with nothing in
    // them, so the client runs unchanged.
    const std::string library = "libc.so.6";
    const std::string nowhere = folder.path().string() + "/empty";
    // An OpenSSL configuration that loads nothing: the client reads it as it starts.
    const std::string openSSLConfiguration = folder.path().string() + "/openssl.cnf";
    std::ofstream(openSSLConfiguration) << "# nothing\n";
    struct Case {
        const char* refused;  // the variable named in the refusal; nullptr: admitted
        std::vector<std::string> environment;
        std::vector<std::string> arguments = {};
    } cases[] = {
        {nullptr, {}},
        {"LD_PRELOAD", {"LD_PRELOAD=" + library}},
        {"LD_AUDIT", {"LD_AUDIT=" + library}},
        {"LD_LIBRARY_PATH", {"LD_LIBRARY_PATH=" + nowhere}},
        {"GCONV_PATH", {"GCONV_PATH=" + nowhere}},
        {"QT_PLUGIN_PATH", {"QT_PLUGIN_PATH=" + nowhere}},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", {"QT_QPA_PLATFORM_PLUGIN_PATH=" + nowhere}},
        {"QT_QPA_GENERIC_PLUGINS", {"QT_QPA_GENERIC_PLUGINS=none"}},
        {"QML2_IMPORT_PATH", {"QML2_IMPORT_PATH=" + nowhere}},
        {"QML_IMPORT_PATH", {"QML_IMPORT_PATH=" + nowhere}},
        {"OPENSSL_CONF", {"OPENSSL_CONF=" + openSSLConfiguration}},
        {"OPENSSL_MODULES", {"OPENSSL_MODULES=" + nowhere}},
        // Graphics drivers are code only a GPU scene graph loads.
        {nullptr, {"LIBGL_DRIVERS_PATH=" + nowhere, "QT_QUICK_BACKEND=software"}},
        {"LIBGL_DRIVERS_PATH", {"LIBGL_DRIVERS_PATH=" + nowhere, "QT_QUICK_BACKEND=opengl"}},
        // Naming an installed platform is what tests and desktops do.
        {nullptr, {"QT_QPA_PLATFORM=offscreen"}},
        // Qt reads its plugin options from any program's command line.
        {"the option -platformpluginpath", {}, {"-platformpluginpath", nowhere}},
        {"the option --platform", {}, {"--platform", "offscreen"}},
        {"the option -plugin", {}, {"-plugin", "evdevmouse"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"status"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Json answer = runClient("lanternfig-companion-test-client", arguments, c.environment);
        const std::string what = c.environment.empty() ? std::string("arguments") : c.environment.back();
        if (!c.refused) {
            EXPECT_EQ(answer["pid"], server->pid()) << what << ": " << answer.dump();
            continue;
        }
        EXPECT_EQ(answer["error"], "unauthorized") << what << ": " << answer.dump();
        EXPECT_EQ(answer["message"], "Not allowed: the calling process was started with " + std::string(c.refused) +
                                         ", which loads other code into it (" +
                                         helperProgram("lanternfig-companion-test-client") + " pid " +
                                         std::to_string(clientPid) + ")");
    }
}

// Qt looks for plugins beside the path a program was started from, so the
// allowed file started through a hard link in a folder of the caller's would
// load the caller's plugins. A symbolic link shows as the file itself.
TEST_F(CompanionLive, AnAllowedProgramIsAdmittedOnlyFromItsOwnPath) {
    const std::string client = helperProgram("lanternfig-companion-test-client");
    const std::string symbolic = folder.path().string() + "/symbolic-client";
    std::filesystem::create_symlink(client, symbolic);
    Json linked = runClientAt(symbolic, {"status"});
    EXPECT_EQ(linked["pid"], server->pid()) << linked.dump();

    // A hard link must be on the program's own file system.
    std::error_code error;
    const std::filesystem::path callersFolder = client + "-folder-" + std::to_string(::getpid());
    std::filesystem::create_directory(callersFolder, error);
    if (!error) std::filesystem::create_hard_link(client, callersFolder / "client", error);
    if (error) {
        std::filesystem::remove_all(callersFolder);
        std::printf("note: the hard-link case not run: %s\n", error.message().c_str());
        return;
    }
    Json answer = runClientAt((callersFolder / "client").string(), {"status"});
    std::filesystem::remove_all(callersFolder);
    EXPECT_EQ(answer["error"], "unauthorized") << answer.dump();
    EXPECT_EQ(answer["message"], "Not allowed: the calling process runs " + client +
                                     " through a link at another path, beside which it loads plugins (" +
                                     (callersFolder / "client").string() + " pid " + std::to_string(clientPid) + ")");
}

// A program updated while it runs goes on running the old file; the
// refusal says so, so that its user can be told to restart it.
TEST_F(CompanionLive, AnAllowedProgramReplacedWhileItRunsIsToldSo) {
    std::filesystem::copy_file(helperProgram("lanternfig-companion-test-client"), replaceable);
    auto client = ChildProcess::start({replaceable, "--socket", path, "status-after-line"}, {});
    const pid_t replacedPid = client.pid();
    // Replaced as an upgrade does it: a new file renamed over the old one.
    std::filesystem::copy_file(helperProgram("lanternfig-companion-test-client"), replaceable + ".new");
    std::filesystem::rename(replaceable + ".new", replaceable);
    client.send("go");
    auto line = client.readLine(std::chrono::seconds(30));
    client.wait();
    ASSERT_TRUE(line.has_value());
    Json answer = Json::parse(*line);
    EXPECT_EQ(answer["error"], "unauthorized") << answer.dump();
    EXPECT_EQ(answer["message"], "Not allowed: the calling process runs a copy of " + replaceable +
                                     " that was replaced since it started (pid " + std::to_string(replacedPid) + ")");
    // What the programs read in it: restarting mends it.
    EXPECT_TRUE(RunningProgram::restartMendsRefusal(answer["message"].get<std::string>(), true));

    // The replacement itself is admitted.
    Json fresh = runClientAt(replaceable, {"status"});
    EXPECT_EQ(fresh["pid"], server->pid()) << fresh.dump();
}

TEST_F(CompanionLive, ATracedAllowedProgramIsRefused) {
    Json answer = runTracedClient({"status"});
    EXPECT_EQ(answer["error"], "unauthorized") << answer.dump();
    EXPECT_EQ(answer["message"], "Not allowed: the calling process is being traced by pid " +
                                     std::to_string(::getpid()) + " (" +
                                     helperProgram("lanternfig-companion-test-client") + " pid " +
                                     std::to_string(clientPid) + ")");
}

TEST_F(CompanionLive, AStopRequestStopsARealListener) {
    auto listener = listenerOnAQuietPort();
    std::optional<Server> target;
    for (auto& found : Discovery::scan(Timestamp::now())) {
        if (found.endpoint.port == listener.port() && found.process.pid == listener.pid()) target = found;
    }
    ASSERT_TRUE(target.has_value());

    Json result = runClient("lanternfig-companion-test-client", {"kill", target->id});
    Json summary = {{"port", listener.port()}, {"pid", listener.pid()}, {"name", target->process.name}};
    EXPECT_EQ(result["server"], summary) << result.dump();
    if (::geteuid() == 0) {
        // Root's processes are protected; the suite runs again as an unprivileged user, where the stop goes through.
        EXPECT_EQ(result["outcome"], "refused") << result.dump();
        EXPECT_EQ(result["message"], "This process is owned by root.");
        EXPECT_FALSE(result.contains("signal"));
        return;
    }
    EXPECT_EQ(result["outcome"], "terminated") << result.dump();
    EXPECT_EQ(result["message"], "Stopped " + target->process.name + " (pid " + std::to_string(listener.pid()) +
                                     "). Port " + std::to_string(listener.port()) + " is free.");
    EXPECT_EQ(result["signal"], SIGTERM);
    EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);
}

TEST_F(CompanionLive, SigtermRemovesTheSocketFile) {
    ASSERT_EQ(::access(path.c_str(), F_OK), 0);
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);  // our own child
    EXPECT_EQ(server->readLine(), "stopped");
    EXPECT_EQ(server->wait(), 0);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    Json answer = runClient("lanternfig-companion-test-client", {"status"});
    EXPECT_EQ(answer["error"], "notInstalled");
}

}  // namespace
}  // namespace lanternfig
