#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Discovery/Discovery.h"
#include "Support/JsonCoding.h"
#include "Support/LanternfigConstants.h"
#include "testing/ChildProcess.h"
#include "testing/CompanionSockets.h"

namespace lanternfig {
namespace {

using testing::ChildProcess;

std::string helperProgram(const std::string& name) { return testing::binDir() + "/" + name; }

// A Companion server in a process of its own that admits only `lanternfig-companion-test-client`.
class CompanionLive : public ::testing::Test {
protected:
    void SetUp() override {
        server.emplace(ChildProcess::start({helperProgram("lanternfig-companion-test-server"), "--socket", path,
                                            "--allow", helperProgram("lanternfig-companion-test-client")}));
        auto ready = server->readLine();
        ASSERT_EQ(ready, "ready " + std::to_string(server->pid()));
    }

    // Runs a client program to its end and returns the one JSON line it printed.
    Json runClient(const std::string& program, std::vector<std::string> arguments) {
        std::vector<std::string> argv{helperProgram(program), "--socket", path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto client = ChildProcess::start(argv);
        clientPid = client.pid();
        auto line = client.readLine(std::chrono::seconds(30));
        client.wait();
        if (!line) return nullptr;
        return Json::parse(*line);
    }

    testing::TemporaryFolder folder;
    std::string path = pathIn(folder, "lanternfig/companion.sock");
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

TEST_F(CompanionLive, AStopRequestStopsARealListener) {
    auto listener = testing::ListenerProcess::start({});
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
