// Stop commands and requests from the phone client to the computer's real
// sync host over loopback TCP: real listening processes stopped, and a
// computer that goes away while the phone waits for its answer.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <mutex>

#include "PhoneHostRig.h"
#include "testing/ChildProcess.h"
#include "testing/Servers.h"
#include "tests/Sync/Host/ProcessStopper.h"

using namespace lanternfig;
using namespace lanternfig::testing;
using Outcome = RemoteResult::Outcome;

namespace {

// A stop that goes on until the test lets it end.
class HeldStopper final : public RemoteStopper {
public:
    asio::awaitable<Answer> stop(std::string, bool) override {
        auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                          asio::steady_timer::time_point::max());
        {
            std::lock_guard lock(mutex_);
            ++calls_;
            if (released_) co_return Answer{Outcome::terminated, "Stopped."};
            timer_ = timer;
        }
        asio::error_code ignored;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_return Answer{Outcome::terminated, "Stopped."};
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        if (auto timer = timer_.lock()) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
    }

private:
    std::mutex mutex_;
    int calls_ = 0;
    bool released_ = false;
    std::weak_ptr<asio::steady_timer> timer_;
};

}  // namespace

// The phone's signed command, force flag included, reaches a stopper that
// signals real processes: the polite one ends on SIGTERM, the one that
// ignores it only when the phone asks for force.
TEST(PhoneAndHostCommands, StopsRealListeningProcessesAndForcesWhenAsked) {
    auto polite = ListenerProcess::start({});
    auto stubborn = ListenerProcess::start({"--ignore-term"});
    const Server first = makeServer(polite.port(), polite.pid(), "lanternfig-test-listener");
    const Server second = makeServer(stubborn.port(), stubborn.pid(), "lanternfig-test-listener");
    // Patience generous for the process that ends; the other must never be waited out.
    auto stopper = std::make_shared<ProcessStopper>(std::map<std::string, ProcessStopper::Target>{
        {first.id, {polite.pid(), std::chrono::seconds(60)}}, {second.id, {stubborn.pid(), std::chrono::seconds(60)}}});
    PhoneHostRig rig(stopper);
    PhoneEnd& phone = rig.addPhone();
    ASSERT_TRUE(rig.pair(phone));
    rig.bench.publish({first, second}, true);
    ASSERT_TRUE(rig.snapshotListing(phone, second.id));
    ASSERT_TRUE(acceptsConnections(polite.port()));

    RemoteResult result = rig.await(phone.client->stopServer(first.id, rig.macID(), false, 120));
    EXPECT_EQ(result.outcome, Outcome::terminated);
    EXPECT_EQ(result.message, "Stopped the server.");
    EXPECT_EQ(result.macID, rig.macID());
    EXPECT_FALSE(acceptsConnections(polite.port()));
    EXPECT_TRUE(acceptsConnections(stubborn.port()));

    result = rig.await(phone.client->stopServer(second.id, rig.macID(), true, 120));
    EXPECT_EQ(result.outcome, Outcome::terminated);
    EXPECT_FALSE(acceptsConnections(stubborn.port()));
    EXPECT_EQ(rig.await(phone.client->waitingRequests()), 0u);
}

// The computer goes away with a stop under way, and is gone when the phone
// asks for a tunnel: both calls end at their time-outs and nothing of
// either stays waiting on the phone.
TEST(PhoneAndHostCommands, AComputerThatVanishesLeavesNoRequestWaiting) {
    auto stopper = std::make_shared<HeldStopper>();
    PhoneHostRig rig(stopper);
    PhoneEnd& phone = rig.addPhone();
    ASSERT_TRUE(rig.pair(phone));
    const std::optional<Server> shared = rig.publishShared(phone, 47124);
    ASSERT_TRUE(shared);
    const Server server = *shared;

    auto stopping = rig.beginFailing<StopError>(phone.client->stopServer(server.id, rig.macID(), false, 30));
    ASSERT_TRUE(eventually([&] { return stopper->calls() == 1; }));
    rig.bench.host->stop();
    rig.bench.macTransport->stop();
    stopper->release();
    auto tunnel = rig.beginFailing<TunnelError>(phone.client->openTunnel(server.id, rig.macID(), 30));
    ASSERT_TRUE(PhoneHostRig::timeOut(phone, 2));

    EXPECT_EQ(kindOf(within(stopping)), StopError::Case::noAnswer);
    EXPECT_EQ(kindOf(within(tunnel)), TunnelError::Case::noAnswer);
    EXPECT_EQ(rig.await(phone.client->waitingRequests()), 0u);
}
