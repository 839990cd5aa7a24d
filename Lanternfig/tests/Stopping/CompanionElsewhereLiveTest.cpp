// The application and a real lanternfig-companion that it did not start
// and that others use too: it is found wherever it serves, and a stop the
// command-line tool made through it is the user's own, not news. Root's
// processes are protected, so as root the stop is refused before the
// Companion is asked; scripts/test-unprivileged.sh runs these tests again as
// an unprivileged user, where the stop goes through.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "Companion/CompanionConnection.h"
#include "Model/LiveModel.h"
#include "Stopping/CompanionClient.h"
#include "Support/LanternfigConstants.h"
#include "Support/UserAccount.h"
#include "testing/LanternfigTool.h"
#include "testing/RealCompanion.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::ListenerProcess;
using testing::RealCompanion;

// The Companion started while the session's runtime folder was not private
// yet, so it serves in its state folder; the application starts later, with
// the folder private, and looks there first.
TEST(CompanionPlacesLive, TheApplicationFindsACompanionServingInItsStateFolder) {
    RealCompanion companion(RealCompanion::Runtime::readableByOthers);
    companion.start();
    ASSERT_TRUE(std::filesystem::exists(companion.socketPath()));
    companion.makeRuntimePrivate();

    testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", companion.runtime().string());
    testing::ScopedEnvironment state("XDG_STATE_HOME", companion.stateHome().string());
    // As the application makes its connection at start.
    auto connection = CompanionConnection::atHome(realHomeDirectory().value_or("/"));
    EXPECT_EQ(connection.path(), (companion.runtime() / "lanternfig/companion.sock").string());
    CompanionStatus status = connection.status(1.5);
    EXPECT_EQ(status.protocolVersion, 1);
    EXPECT_EQ(status.companionVersion, Lanternfig::version);
}

// `lanternfig stop --yes` stops through the Companion alone; the application
// sees the server leave and asks the Companion whose stop that was.
TEST(StopFromTheCommandLineLive, IsTheUsersOwnStopAndNotToldAsStopped) {
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are protected before the Companion is asked";
    RealCompanion companion;
    companion.start();
    testing::LiveModel live(std::make_shared<CompanionClient>(CompanionConnection(companion.socketPath())));
    auto listener = ListenerProcess::start({});
    live.start();
    ASSERT_TRUE(live.listed(listener));

    auto stopped = testing::runLanternfig({"stop", "--yes", "--no-probe", std::to_string(listener.port())},
                                          companion.environment());
    ASSERT_EQ(stopped.status, 0) << stopped.output;
    EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);

    live.pass();
    EXPECT_FALSE(live.listed(listener)) << "still listed";
    for (const auto& request : live.about(listener.port())) ADD_FAILURE() << request.title << ": " << request.body;

    // A server that leaves by itself is still news.
    auto other = ListenerProcess::start({});
    live.pass();
    ASSERT_TRUE(live.listed(other));
    other.process.closeInput();
    EXPECT_EQ(other.process.wait(), 0);
    live.pass();
    auto told = live.about(other.port());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "Server stopped on :" + std::to_string(other.port()));
}

}  // namespace
}  // namespace lanternfig
