/*
 * Runs the client against a real server on a socket in a temporary folder, with a handler that
 * blocks stops on a condition variable. The tests send requests, then run the event loop until the
 * callbacks have filled local variables. This shows that a status gets past blocked stops, that a
 * destroyed receiver gets no callback, and that an absent Companion still yields an answer.
 */
#include "Stopping/CompanionClient.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "Companion/CompanionServer.h"
#include "testing/CompanionSockets.h"
#include "EventLoop.h"

namespace lanternfig {
namespace {

using testing::processEventsUntil;

// A Companion that answers a status at once and holds every stop until the
// test lets it go, or 10 s pass.
class HoldingStops : public CompanionHandling {
public:
    CompanionResponse handle(const CompanionRequest& request) override {
        if (request.op == CompanionRequest::Op::status) {
            return CompanionResponse(request.id, true, std::nullopt, std::nullopt, CompanionStatus{"1.0.0", 1, 7, 1});
        }
        std::unique_lock guard(lock_);
        ++held_;
        changed_.notify_all();
        // Waiting gives up the lock, so further stops can enter and be counted while this one is
        // held. The flag is never reset: after a release, later stops pass straight through.
        changed_.wait_for(guard, std::chrono::seconds(10), [&] { return released_; });
        CompanionKillResult result;
        result.outcome = CompanionKillResult::Outcome::terminated;
        result.message = "Stopped.";
        return CompanionResponse(request.id, true, std::nullopt, std::nullopt, std::nullopt, result);
    }
    void waitUntilHeld(int count) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(10), [&] { return held_ >= count; });
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
};

class CompanionClientTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    void TearDown() override {
        // A test that ends early may leave stops blocked in the handler; releasing them first
        // spares the server's shutdown from running into their 10 s wait.
        handler->release();
        server.stop();
    }

    // Order matters: members are built from top to bottom, and the server and client need the
    // path, which needs the folder.
    testing::TemporaryFolder folder;
    std::string path = testing::pathIn(folder, "companion.sock");
    std::shared_ptr<HoldingStops> handler = std::make_shared<HoldingStops>();
    CompanionServer server{path, std::make_shared<ExecutableVerifier>(std::vector{testing::selfExecutable()}), handler};
    CompanionClient client{CompanionConnection(path)};
    QObject receiver;
};

TEST_F(CompanionClientTest, AStatusAnswersWhileStopsAreHeld) {
    std::vector<CompanionKillAnswer> stops;
    for (int i = 0; i < 3; ++i) {
        client.kill("0123456789abcdef", false, &receiver, [&](const CompanionKillAnswer& a) { stops.push_back(a); });
    }
    // All three stops must be inside the handler before the status is sent, or it could be
    // answered before they block anything.
    handler->waitUntilHeld(3);

    std::optional<CompanionAvailability> status;
    client.status(&receiver, [&](const CompanionAvailability& answer) { status = answer; });
    // The 8 s limit is shorter than the 10 s hold, so a status queued behind the stops would fail
    // here instead of arriving once they time out.
    ASSERT_TRUE(processEventsUntil([&] { return status.has_value(); }, 8));
    EXPECT_EQ(*status, CompanionAvailability::available({"1.0.0", 1, 7, 1}));
    EXPECT_TRUE(stops.empty()) << "the stops are still held";

    handler->release();
    ASSERT_TRUE(processEventsUntil([&] { return stops.size() == 3; }));
    EXPECT_EQ(std::get<CompanionKillResult>(stops[0]).message, "Stopped.");
}

TEST_F(CompanionClientTest, AnAnswerForAReceiverThatIsGoneIsDropped) {
    auto owner = std::make_unique<QObject>();
    bool called = false;
    client.status(owner.get(), [&](const CompanionAvailability&) { called = true; });
    // The receiver goes before the event loop has run again, while the request is still under way.
    owner.reset();
    std::optional<CompanionAvailability> later;
    client.status(&receiver, [&](const CompanionAvailability& answer) { later = answer; });
    ASSERT_TRUE(processEventsUntil([&] { return later.has_value(); }));
    // The two exchanges run side by side; give the first one time to come back too.
    processEventsUntil([] { return false; }, 1);
    EXPECT_FALSE(called);
}

TEST(CompanionClient, NoCompanionIsAnAnswerNotAnError) {
    testing::TemporaryFolder folder;
    CompanionClient client{CompanionConnection(testing::pathIn(folder, "companion.sock"))};
    QObject receiver;
    std::optional<CompanionAvailability> status;
    std::optional<CompanionKillAnswer> stop;
    client.status(&receiver, [&](const CompanionAvailability& answer) { status = answer; });
    client.kill("0123456789abcdef", true, &receiver, [&](const CompanionKillAnswer& answer) { stop = answer; });
    // Nothing listens in the fresh folder, yet both callbacks must run; the stop's answer then
    // holds a failure in place of a result.
    ASSERT_TRUE(processEventsUntil([&] { return status && stop; }));
    EXPECT_EQ(*status, CompanionAvailability::notInstalled());
    EXPECT_EQ(*stop, CompanionKillAnswer(CompanionFailure::notInstalled()));
}

}  // namespace
}  // namespace lanternfig
