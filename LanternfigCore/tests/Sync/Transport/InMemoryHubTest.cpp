/*
 * Checks how InMemoryHub routes envelopes between endpoints: addressed ones go to their device or
 * wait for it, broadcasts go to the other devices, and a late subscriber gets the newest ones
 * replayed. Tests send through an endpoint, then call received, which broadcasts a sentinel and
 * reads the stream up to it. Reading consumes the stream, so a second call returns just what came
 * after the first. The sentinels pass through the hub like other envelopes and therefore also
 * appear in its log.
 */
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <string>
#include <thread>
#include <vector>

#include "Sync/Transport/InMemoryHub.h"
#include "testing/SyncEnvelopeSamples.h"
#include "testing/SyncTestLoop.h"

using namespace lanternfig;
using lanternfig::testing::envelopeNumber;
using lanternfig::testing::numberedEnvelope;
using lanternfig::testing::SyncTestLoop;
using Kind = SyncEnvelope::Kind;

namespace {

// "<from>:<number>" for each envelope, to compare deliveries at a glance.
using Seen = std::vector<std::string>;

// The number comes from the body: the hook test writes '9', '9' there and then expects "mac:99".
std::string label(const SyncEnvelope& envelope) {
    return envelope.from + ":" + std::to_string(envelopeNumber(envelope));
}

// Whatever reached the stream so far, without waiting for more: a sentinel
// broadcast from a device of its own marks the end (and is left out).
Seen received(SyncTestLoop& loop, InMemoryHub& hub, EnvelopeStream& stream) {
    // Static, so that each marker in the test run has a sender of its own. A broadcast does not go
    // back to its sender, so a marker sent as "mac" would never end the reading of mac's stream.
    static int sentinel = 0;
    auto marker = numberedEnvelope("sentinel" + std::to_string(++sentinel), 0);
    // Sends made through the helper below have completed before this call, so their envelopes are
    // ahead of the marker.
    hub.deliver(marker);
    return loop.run([&, id = marker.id]() -> asio::awaitable<Seen> {
        Seen seen;
        while (auto envelope = co_await stream.next()) {
            if (envelope->id == id) break;
            // Earlier markers reach every stream and are replayed too.
            if (envelope->from.rfind("sentinel", 0) != 0) seen.push_back(label(*envelope));
        }
        co_return seen;
    });
}

void send(SyncTestLoop& loop, SyncTransport& transport, SyncEnvelope envelope) {
    // The lambda is mutable because it moves the captured envelope out into the send.
    loop.run([&, e = std::move(envelope)]() mutable { return transport.send(std::move(e)); });
}

}  // namespace

TEST(InMemoryHub, AddressedEnvelopesWaitForTheirDeviceAndOnlyTheNewestStateOfEachSenderWaits) {
    SyncTestLoop loop;
    auto hub = InMemoryHub::make();
    auto mac = hub->endpoint("mac");
    auto other = hub->endpoint("other");
    auto phone = hub->endpoint("phone");
    send(loop, *mac, numberedEnvelope("mac", 1, Kind::state, "phone"));
    send(loop, *mac, numberedEnvelope("mac", 2, Kind::result, "phone"));
    send(loop, *other, numberedEnvelope("other", 3, Kind::state, "phone"));
    // Takes the place of the waiting state 1 from the same sender, but at the end of the queue: it
    // is delivered after other:3. The state from other stays, since states are replaced per
    // sender.
    send(loop, *mac, numberedEnvelope("mac", 4, Kind::state, "phone"));
    send(loop, *mac, numberedEnvelope("mac", 5, Kind::result, "phone"));
    // Has another addressee, so phone never sees it, though it still counts in the log.
    send(loop, *mac, numberedEnvelope("mac", 6, Kind::command, "someone-else"));

    auto stream = phone->subscribe("phone");
    EXPECT_EQ(received(loop, *hub, stream), (Seen{"mac:2", "other:3", "mac:4", "mac:5"}));
    // Once subscribed, envelopes go straight to the stream, every state included.
    send(loop, *mac, numberedEnvelope("mac", 7, Kind::state, "phone"));
    // State 8 does not replace 7 here, because 7 has already gone to the open stream and is no
    // longer waiting.
    send(loop, *mac, numberedEnvelope("mac", 8, Kind::state, "phone"));
    EXPECT_EQ(received(loop, *hub, stream), (Seen{"mac:7", "mac:8"}));
    // Eight sends and one sentinel for each of the two received calls. The replaced state 1 and
    // the undelivered command 6 are logged as well.
    EXPECT_EQ(hub->log().size(), 8u + 2u);  // the two sentinels too
}

TEST(InMemoryHub, BroadcastsReachEveryoneButTheSenderAndTheLatestOfEachKindIsReplayed) {
    SyncTestLoop loop;
    auto hub = InMemoryHub::make();
    auto mac = hub->endpoint("mac");
    auto phoneA = hub->endpoint("phoneA");
    // Both devices subscribe before anything is sent, so what follows reaches them live and not by
    // replay.
    auto macStream = mac->subscribe("mac");
    auto aStream = phoneA->subscribe("phoneA");
    send(loop, *mac, numberedEnvelope("mac", 1, Kind::advert));
    send(loop, *mac, numberedEnvelope("mac", 2, Kind::advert));
    send(loop, *mac, numberedEnvelope("mac", 3, Kind::state));
    send(loop, *phoneA, numberedEnvelope("phoneA", 4, Kind::advert));
    // A live stream gets both adverts. Being replaced by a newer one matters for the replay only,
    // and phoneA's own advert 4 is left out.
    EXPECT_EQ(received(loop, *hub, aStream), (Seen{"mac:1", "mac:2", "mac:3"}));
    EXPECT_EQ(received(loop, *hub, macStream), (Seen{"phoneA:4"}));

    // A late subscriber gets the newest broadcast of each sender and kind but its own.
    auto lateStream = hub->endpoint("phoneA")->subscribe("phoneA");
    // Of mac's adverts 1 and 2 only the newer is replayed, and state 3 is kept apart as another
    // kind. Advert 4 is missing because this subscriber sent it.
    Seen late = received(loop, *hub, lateStream);
    // Sorted because the test fixes which broadcasts are replayed, not their order.
    std::sort(late.begin(), late.end());
    EXPECT_EQ(late, (Seen{"mac:2", "mac:3"}));
}

TEST(InMemoryHub, TheHookDecidesWhatIsDeliveredAndTheLogKeepsWhatWasHandedOver) {
    SyncTestLoop loop;
    auto hub = InMemoryHub::make();
    auto mac = hub->endpoint("mac");
    auto stream = hub->endpoint("phone")->subscribe("phone");
    // The returned list is delivered in place of the envelope: an empty list drops it, and two
    // entries deliver it twice.
    hub->setTamper([](const SyncEnvelope& envelope) -> std::vector<SyncEnvelope> {
        // The sentinels of received come from other senders and pass unchanged.
        if (envelope.from != "mac") return {envelope};
        switch (envelopeNumber(envelope)) {
            case 1: return {};                    // dropped
            case 2: return {envelope, envelope};  // duplicated
            default: {
                auto altered = envelope;
                altered.body = {'9', '9'};
                return {altered};
            }
        }
    });
    for (int i = 1; i <= 3; ++i) send(loop, *mac, numberedEnvelope("mac", i, Kind::command, "phone"));
    EXPECT_EQ(received(loop, *hub, stream), (Seen{"mac:2", "mac:2", "mac:99"}));
    auto log = hub->log();
    // Guards the indexing below, which would read past the end of a shorter log.
    ASSERT_GE(log.size(), 3u);
    // Number 1 is logged although the hook dropped it, and number 3 keeps its original body: the
    // log is written from what was sent, not from what the hook returned.
    EXPECT_EQ(envelopeNumber(log[0]), 1);
    EXPECT_EQ(envelopeNumber(log[2]), 3);
}

TEST(InMemoryHub, ASubscriptionIsNamedByTheIdGivenToSubscribe) {
    SyncTestLoop loop;
    auto hub = InMemoryHub::make();
    auto mac = hub->endpoint("mac");
    // The endpoint called "one" listens as "two", so command 1 passes it by. The endpoint is a
    // temporary that is gone after this line, yet the stream goes on receiving.
    auto stream = hub->endpoint("one")->subscribe("two");
    send(loop, *mac, numberedEnvelope("mac", 1, Kind::command, "one"));
    send(loop, *mac, numberedEnvelope("mac", 2, Kind::command, "two"));
    EXPECT_EQ(received(loop, *hub, stream), (Seen{"mac:2"}));
}

TEST(InMemoryHubConcurrency, SeveralDevicesSendingAtOnceEachArriveInTheirOrder) {
    SyncTestLoop loop(4);
    auto hub = InMemoryHub::make();
    constexpr int devices = 4;
    constexpr int perDevice = 500;
    std::vector<std::unique_ptr<SyncTransport>> endpoints;
    std::vector<EnvelopeStream> streams;
    for (int d = 0; d < devices; ++d) {
        endpoints.push_back(hub->endpoint("d" + std::to_string(d)));
        // All streams are open before the first sender thread starts, so nothing has to wait in
        // the hub.
        streams.push_back(endpoints.back()->subscribe("d" + std::to_string(d)));
    }
    std::vector<std::thread> senders;
    for (int d = 0; d < devices; ++d) {
        senders.emplace_back([&, d] {
            for (int i = 0; i < perDevice; ++i) {
                // The devices form a ring: d0 sends to d1, and d3 to d0. Each stream therefore has
                // exactly one sender.
                auto to = "d" + std::to_string((d + 1) % devices);
                // The helper blocks until its send is done, so a thread has one envelope under way
                // at a time and its order is defined.
                send(loop, *endpoints[d], numberedEnvelope("d" + std::to_string(d), i, Kind::tunnelData, to));
            }
        });
    }
    for (auto& sender : senders) sender.join();
    for (int d = 0; d < devices; ++d) {
        // Adding devices before the modulo keeps the value from going negative: for d = 0 it is (0
        // + 4 - 1) % 4 = 3.
        const auto from = "d" + std::to_string((d + devices - 1) % devices);
        auto numbers = loop.run([&]() -> asio::awaitable<std::vector<int>> {
            std::vector<int> seen;
            while (seen.size() < perDevice) {
                auto envelope = co_await streams[d].next();
                EXPECT_EQ(envelope->from, from);
                seen.push_back(envelopeNumber(*envelope));
            }
            co_return seen;
        });
        // Number i at place i for all 500 rules out loss, repetition and reordering at once.
        for (int i = 0; i < perDevice; ++i) ASSERT_EQ(numbers[i], i);
    }
}
