// Many threads at the validator at once, with the file trust store and the
// replay file behind it, as the sync host and tunnel grants would call it.
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Sync/Trust/CommandValidator.h"
#include "testing/CommandScene.h"
#include "Sync/Trust/FileTrustStore.h"
#include "Sync/Crypto/SignatureCheck.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::CommandScene;

// One Tally is shared by all threads of a round, hence the atomic counters. Each result raises
// exactly one of them, and other collects rejections the test did not expect.
struct Tally {
    std::atomic<int> accepted{0};
    std::atomic<int> replayed{0};
    std::atomic<int> rateLimited{0};
    std::atomic<int> other{0};

    void count(const CommandValidator::Result& result) {
        if (std::holds_alternative<RemoteCommand>(result)) {
            ++accepted;
        } else if (std::get<CommandRejection>(result) == CommandRejection::replayed) {
            ++replayed;
        } else if (std::get<CommandRejection>(result) == CommandRejection::rateLimited) {
            ++rateLimited;
        } else {
            ++other;
        }
    }
};

// Starts the threads, holds each at the latch until the last has arrived, then lets them into work
// together. They all share one work object, so it must bear concurrent calls; i tells them apart.
// The joins mean a caller can read the results right after this returns.
template <typename Work>
void atOnce(int threads, Work work) {
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            start.arrive_and_wait();
            work(i);
        });
    }
    for (auto& t : pool) t.join();
}

TEST(CommandValidatorConcurrency, SixteenThreadsWithOneCommandIDGetExactlyOneAcceptance) {
    CommandScene scene;
    testing::TemporaryFolder folder;
    auto trust = std::make_shared<FileTrustStore>(folder.path() / "trusted-devices.json");
    scene.pairBoth(*trust);
    CommandValidator validator(CommandScene::macID, trust, {}, folder.path() / "used-commands.json", scene.now);

    // Signed once and shared, so the sixteen calls differ in nothing but their timing.
    SignedMessage same = scene.signedByA(scene.command("ONE"));
    Tally tally;
    atOnce(16, [&](int) { tally.count(validator.validate(same, scene.listed, scene.now)); });
    EXPECT_EQ(tally.accepted, 1);
    // The other fifteen calls must see the winner's id as used, even while that first call is
    // still under way.
    EXPECT_EQ(tally.replayed, 15);

    // Distinct ids from one phone: the rate count is exact, ten and no more.
    std::vector<SignedMessage> distinct;
    for (int i = 0; i < 16; ++i) distinct.push_back(scene.signedByA(scene.command("D" + std::to_string(i))));
    // A new validator starts with an empty count. On the first one, the command accepted above
    // could take one of the ten places.
    CommandValidator fresh(CommandScene::macID, trust, {}, std::nullopt, scene.now);
    Tally rate;
    atOnce(16, [&](int i) { rate.count(fresh.validate(distinct[static_cast<std::size_t>(i)], scene.listed, scene.now)); });
    EXPECT_EQ(rate.accepted, 10);
    EXPECT_EQ(rate.rateLimited, 6);
    EXPECT_EQ(rate.other, 0);

    // Meanwhile the trust store is read and written from other threads too.
    atOnce(8, [&](int i) {
        // Threads 1, 3, 5 and 7 write to phone B's record while the even ones look up phone A.
        if (i % 2) {
            trust->touch(scene.idB, scene.now + i);
        } else {
            EXPECT_TRUE(trust->activeDevice(scene.idA));
        }
    });
}

TEST(SignatureCheckConcurrency, ManyPeersVerifiedAtOnce) {
    std::vector<SoftwareSigner> peers;
    for (int i = 0; i < 8; ++i) peers.push_back(SoftwareSigner::generate());
    Bytes data{1, 2, 3};
    std::atomic<int> valid{0};
    atOnce(8, [&](int i) {
        for (int round = 0; round < 20; ++round) {
            // Moves on by one peer each round, so over 20 rounds each thread uses all eight keys
            // and shares them with the others: thread 3 in round 6 takes peer 1.
            const auto& peer = peers[static_cast<std::size_t>((i + round) % 8)];
            if (SignatureCheck::isValid(peer.sign(data), data, peer.publicKey())) ++valid;
        }
    });
    // 8 threads times 20 rounds. One failed check would leave the count short.
    EXPECT_EQ(valid, 160);
}

}  // namespace
}  // namespace lanternfig
