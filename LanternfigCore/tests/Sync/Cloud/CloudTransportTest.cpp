#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Cloud/CloudTransport.h"
#include "Sync/Cloud/InMemoryMailbox.h"
#include "testing/SyncEnvelopeSamples.h"
#include "testing/SyncTestLoop.h"

using namespace lanternfig;
using lanternfig::testing::envelopeNumber;
using lanternfig::testing::eventually;
using lanternfig::testing::numberedEnvelope;
using lanternfig::testing::SyncTestLoop;
using Kind = SyncEnvelope::Kind;

namespace {

// So long that only a nudge can make a test's poll happen in time.
constexpr double neverByItself = 3600;

SyncEnvelope at(SyncEnvelope envelope, double milliseconds) {
    envelope.sentAt = Timestamp::fromMilliseconds(milliseconds);
    return envelope;
}

struct CloudBench {
    SyncTestLoop loop;
    std::shared_ptr<InMemoryMailbox> mailbox = std::make_shared<InMemoryMailbox>();
    std::shared_ptr<CloudTransport> transport = CloudTransport::make(loop.executor(), mailbox, neverByItself);

    void send(SyncEnvelope envelope) {
        loop.run([&, e = std::move(envelope)]() mutable { return transport->send(std::move(e)); });
    }
    // The next envelope on the stream, nudging its device until one comes.
    SyncEnvelope next(EnvelopeStream& stream, const std::string& deviceID) {
        auto waiting = asio::co_spawn(loop.strand(), [&]() -> asio::awaitable<std::optional<SyncEnvelope>> {
            co_return co_await stream.next();
        }, asio::use_future);
        while (waiting.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) transport->nudge(deviceID);
        return waiting.get().value();
    }
    // The numbers delivered before a marker command sent now.
    std::vector<int> deliveredBeforeMarker(EnvelopeStream& stream, const std::string& deviceID, double sentAt) {
        send(at(numberedEnvelope("marker", -1, Kind::command, deviceID), sentAt));
        std::vector<int> numbers;
        for (;;) {
            auto envelope = next(stream, deviceID);
            if (envelope.from == "marker") return numbers;
            numbers.push_back(envelopeNumber(envelope));
        }
    }
};

}  // namespace

TEST(InMemoryMailbox, KeepsRecordsAsTheRecordZoneDoes) {
    SyncTestLoop loop;
    InMemoryMailbox mailbox;
    auto save = [&](SyncEnvelope e, std::optional<std::string> key) {
        loop.run([&]() { return mailbox.save(e, key); });
    };
    auto fetch = [&](const std::string& device, double since) {
        std::vector<int> numbers;
        for (const auto& e : loop.run([&]() { return mailbox.fetch(device, Timestamp::fromMilliseconds(since)); })) {
            numbers.push_back(envelopeNumber(e));
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    };
    save(at(numberedEnvelope("mac", 1, Kind::advert), 100), "advert|mac|*");
    save(at(numberedEnvelope("mac", 2, Kind::advert), 200), "advert|mac|*");  // replaces 1
    save(at(numberedEnvelope("phone", 3, Kind::command, "mac"), 300), std::nullopt);
    save(at(numberedEnvelope("mac", 4, Kind::result, "phone"), 400), std::nullopt);
    save(at(numberedEnvelope("mac", 5, Kind::result, "other"), 500), std::nullopt);
    EXPECT_EQ(mailbox.count(), 4u);

    struct Case {
        const char* device;
        double since;
        std::vector<int> expected;
    };
    for (const auto& c : std::vector<Case>{
             {"phone", 0, {2, 4}},    // broadcasts and its own mail, never what it sent
             {"phone", 200, {4}},     // sent exactly at the time point: not after it
             {"mac", 0, {3}},         // its own advert is not returned to it
             {"other", 0, {2, 5}},
         }) {
        EXPECT_EQ(fetch(c.device, c.since), c.expected) << c.device << " since " << c.since;
    }

    mailbox.setFailNextFetches(2);
    EXPECT_THROW(fetch("phone", 0), CloudMailboxError);
    EXPECT_THROW(fetch("phone", 0), CloudMailboxError);
    EXPECT_EQ(fetch("phone", 0), (std::vector<int>{2, 4}));

    auto ids = std::vector<std::string>{"no-such-id"};
    loop.run([&]() { return mailbox.deleteIDs(ids); });
    EXPECT_EQ(mailbox.count(), 4u);
}

TEST(CloudTransport, ReplaceKeysNameTheFamiliesWhoseNewestIsEnough) {
    EXPECT_EQ(CloudTransport::replaceKey(numberedEnvelope("a", 1, Kind::state, "b")), "state|a|b");
    EXPECT_EQ(CloudTransport::replaceKey(numberedEnvelope("a", 1, Kind::advert)), "advert|a|*");
    EXPECT_EQ(CloudTransport::replaceKey(numberedEnvelope("a", 1, Kind::command, "b")), std::nullopt);
}

TEST(CloudTransport, OnlyTheNewerOfTwoSnapshotsWaitsWhileCommandsAllArriveInOrderAndAreDeleted) {
    CloudBench bench;
    bench.send(at(numberedEnvelope("mac", 1, Kind::state, "phone"), 1000));
    bench.send(at(numberedEnvelope("mac", 2, Kind::state, "phone"), 2000));
    bench.send(at(numberedEnvelope("phone", 4, Kind::command, "mac"), 4000));
    bench.send(at(numberedEnvelope("phone", 3, Kind::command, "mac"), 3000));

    auto phone = bench.transport->subscribe("phone");
    EXPECT_EQ(bench.deliveredBeforeMarker(phone, "phone", 5000), (std::vector<int>{2}));

    auto mac = bench.transport->subscribe("mac");
    EXPECT_EQ(bench.deliveredBeforeMarker(mac, "mac", 5000), (std::vector<int>{3, 4}));
    // What each device consumed is gone; the newest snapshot was consumed too.
    EXPECT_TRUE(eventually([&] { return bench.mailbox->count() == 0; }));
}

TEST(CloudTransport, ABroadcastReachesEveryDeviceButItsSenderAndStays) {
    CloudBench bench;
    bench.send(at(numberedEnvelope("mac", 1, Kind::advert), 1000));
    auto phone = bench.transport->subscribe("phone");
    auto tablet = bench.transport->subscribe("tablet");
    auto mac = bench.transport->subscribe("mac");
    EXPECT_EQ(bench.deliveredBeforeMarker(phone, "phone", 2000), (std::vector<int>{1}));
    EXPECT_EQ(bench.deliveredBeforeMarker(tablet, "tablet", 2000), (std::vector<int>{1}));
    EXPECT_EQ(bench.deliveredBeforeMarker(mac, "mac", 2000), (std::vector<int>{}));
    EXPECT_TRUE(eventually([&] { return bench.mailbox->count() == 1; }));
}

TEST(CloudTransport, TheCursorSkipsLateArrivalsAtItsTimeAndSurvivesFailedFetches) {
    CloudBench bench;
    auto phone = bench.transport->subscribe("phone");
    bench.send(at(numberedEnvelope("mac", 1, Kind::result, "phone"), 1000));
    EXPECT_EQ(envelopeNumber(bench.next(phone, "phone")), 1);

    // Sent at the cursor's time but stored after the poll that moved it: never delivered.
    bench.send(at(numberedEnvelope("mac", 2, Kind::result, "phone"), 1000));
    // Offline for two polls: the third, from the same cursor, delivers what they missed.
    bench.mailbox->setFailNextFetches(2);
    bench.send(at(numberedEnvelope("mac", 3, Kind::result, "phone"), 1500));
    ASSERT_TRUE(eventually([&] {
        bench.transport->nudge("phone");
        return bench.mailbox->failNextFetches() == 0;
    }));
    EXPECT_EQ(bench.deliveredBeforeMarker(phone, "phone", 2000), (std::vector<int>{3}));
}

TEST(CloudTransport, StopsPollingWhenTheConsumerGoesAway) {
    CloudBench bench;
    {
        auto phone = bench.transport->subscribe("phone");
        bench.send(at(numberedEnvelope("mac", 1, Kind::result, "phone"), 1000));
        EXPECT_EQ(envelopeNumber(bench.next(phone, "phone")), 1);
    }
    // Nothing reads for the phone any more, so nothing is consumed for it.
    bench.send(at(numberedEnvelope("mac", 2, Kind::result, "phone"), 2000));
    for (int i = 0; i < 20; ++i) bench.transport->nudge("phone");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bench.mailbox->count(), 1u);
}

TEST(CloudTransportConcurrency, SendersAndNudgersOnManyThreadsDeliverEachEnvelopeOnceInTheOrderSent) {
    CloudBench bench;
    constexpr int threads = 4;
    constexpr int perThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                auto envelope = numberedEnvelope("mac", t * perThread + i, Kind::result, "phone");
                bench.loop.run([&]() { return bench.transport->send(envelope); });
            }
        });
    }
    for (auto& worker : workers) worker.join();
    workers.clear();

    // The cursor only moves forward, so the subscription starts once everything
    // is stored; the nudges then race its polls from several threads.
    auto phone = bench.transport->subscribe("phone");
    std::atomic<bool> reading{true};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            while (reading) bench.transport->nudge("phone");
        });
    }
    std::vector<int> numbers;
    while (numbers.size() < threads * perThread) numbers.push_back(envelopeNumber(bench.next(phone, "phone")));
    reading = false;
    for (auto& worker : workers) worker.join();
    for (int i = 0; i < threads * perThread; ++i) ASSERT_EQ(numbers[i], i);
    EXPECT_TRUE(eventually([&] { return bench.mailbox->count() == 0; }));
}

TEST(CloudTransport, ASecondSubscriptionForADeviceLeavesTheFirstPollingAtItsInterval) {
    CloudBench bench;
    auto first = bench.transport->subscribe("phone");
    auto second = bench.transport->subscribe("phone");  // takes the device's nudges over
    // Each loop polls once at its start, then waits the hour; a loop whose
    // nudge channel ended used to poll again at once, over and over.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(bench.mailbox->fetchCount(), 4u);
    bench.send(at(numberedEnvelope("mac", 1, Kind::result, "phone"), 1000));
    EXPECT_EQ(envelopeNumber(bench.next(second, "phone")), 1);
}
