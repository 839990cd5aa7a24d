/*
 * Checks that a HybridTransport passes each send to several transports and merges their
 * subscriptions into one stream that yields an id once while it is remembered. Most tests use
 * scripted transports, whose inner streams are fed by hand through the continuations that
 * subscribe leaves behind, so a test has to subscribe before it can feed. One test runs a hub and
 * a cloud mailbox together instead. Merging happens on the loop while the test thread goes on, so
 * the tests wait for a count or for a marker envelope before they compare anything.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "Sync/Cloud/CloudTransport.h"
#include "Sync/Transport/HybridTransport.h"
#include "Sync/Transport/InMemoryHub.h"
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

// A transport whose sends fail with its name, and whose subscriptions the test feeds.
class ScriptedTransport final : public SyncTransport {
public:
    explicit ScriptedTransport(std::string name, bool fails) : name_(std::move(name)), fails_(fails) {}
    asio::awaitable<void> send(SyncEnvelope) override {
        ++sends;
        // The attempt is counted first, so a failed send shows up in sends as well. The error
        // surfaces where the send is awaited.
        if (fails_) throw std::runtime_error(name_);
        co_return;
    }
    EnvelopeStream subscribe(std::string_view) override {
        auto [stream, continuation] = EnvelopeStream::make();
        feeds.push_back(continuation);
        // A structured binding is not moved implicitly on return, so without std::move this would
        // ask for a copy of the stream.
        return std::move(stream);
    }
    int sends = 0;
    // One entry for each subscribe call, in call order: feeds[0] writes to the first inner stream,
    // feeds[1] to the second.
    std::vector<EnvelopeStream::Continuation> feeds;

private:
    std::string name_;
    bool fails_;
};

// The error is caught on the loop's thread: an exception handed across
// threads shares libstdc++'s reference-counted message, whose counting
// ThreadSanitizer cannot see.
std::string sendError(SyncTestLoop& loop, HybridTransport& hybrid) {
    return loop.run([&]() -> asio::awaitable<std::string> {
        try {
            co_await hybrid.send(numberedEnvelope("a", 1));
            co_return std::string();
        } catch (const std::runtime_error& error) {
            // Only this copied text leaves the loop's thread. An empty string stands for a send
            // that did not throw.
            co_return std::string(error.what());
        }
    });
}

// Numbers read from the stream until the marker envelope arrives.
std::vector<int> readUntilMarker(SyncTestLoop& loop, EnvelopeStream& stream, const std::string& markerID) {
    // The marker itself is left out of the result. A stream that ends before the marker also stops
    // the reading.
    return loop.run([&]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> numbers;
        while (auto envelope = co_await stream.next()) {
            if (envelope->id == markerID) break;
            numbers.push_back(envelopeNumber(*envelope));
        }
        co_return numbers;
    });
}

}  // namespace

TEST(HybridTransport, SendFailsOnlyWhenEveryTransportFailed) {
    SyncTestLoop loop;
    auto ok = std::make_shared<ScriptedTransport>("ok", false);
    auto first = std::make_shared<ScriptedTransport>("first failed", true);
    auto second = std::make_shared<ScriptedTransport>("second failed", true);
    struct Case {
        std::vector<std::shared_ptr<SyncTransport>> transports;
        std::string error;
    };
    // One success is enough, whichever place it has in the list: {first, ok} and {ok, first} both
    // give no error. When all fail, the caller gets the last transport's error, here "second
    // failed". An empty list counts as success.
    for (const auto& c : std::vector<Case>{
             {{first, ok}, ""},
             {{ok, first}, ""},
             {{first, second}, "second failed"},
             {{}, ""},
         }) {
        HybridTransport hybrid(loop.executor(), c.transports);
        EXPECT_EQ(sendError(loop, hybrid), c.error);
    }
    // ok stands in two rows and was sent to in both, so a failure ahead of it did not stop the
    // fan-out. second was reached once, after first had failed.
    EXPECT_EQ(ok->sends, 2);
    EXPECT_EQ(second->sends, 1);
}

TEST(HybridTransport, AnEnvelopeArrivingOverTheHubAndTheCloudIsDeliveredOnce) {
    SyncTestLoop loop;
    auto hub = InMemoryHub::make();
    auto mailbox = std::make_shared<InMemoryMailbox>();
    auto cloud = CloudTransport::make(loop.executor(), mailbox, 0.01);
    // Each device gets a hub endpoint of its own, but both hybrids share the one cloud transport,
    // so an envelope from mac can reach phone by two routes.
    auto transportsOf = [&](const std::string& device) {
        return std::vector<std::shared_ptr<SyncTransport>>{std::shared_ptr<SyncTransport>(hub->endpoint(device)), cloud};
    };
    HybridTransport mac(loop.executor(), transportsOf("mac"));
    HybridTransport phone(loop.executor(), transportsOf("phone"));
    auto stream = phone.subscribe("phone");
    for (int i = 1; i <= 3; ++i) {
        // run returns once the send has completed, so 1, 2 and 3 are handed over strictly one
        // after the other.
        loop.run([&]() { return mac.send(numberedEnvelope("mac", i, Kind::result, "phone")); });
    }
    // Let the cloud's copies arrive too before the marker, which goes by the cloud alone.
    ASSERT_TRUE(eventually([&] { return mailbox->count() == 0; }));
    auto marker = numberedEnvelope("mac", 99, Kind::result, "phone");  // sent after the others
    loop.run([&]() { return cloud->send(marker); });
    // Three envelopes over two routes make six copies. A second copy that slipped through would
    // stand ahead of the marker and lengthen this list.
    EXPECT_EQ(readUntilMarker(loop, stream, marker.id), (std::vector<int>{1, 2, 3}));
}

TEST(HybridTransport, TwoMergedStreamsShareWhatWasSeen) {
    SyncTestLoop loop;
    auto inner = std::make_shared<ScriptedTransport>("inner", false);
    HybridTransport hybrid(loop.executor(), {inner});
    auto first = hybrid.subscribe("phone");
    auto second = hybrid.subscribe("phone");
    // Each merged stream opens its own inner subscription, so there are two feeds that can carry
    // the same ids.
    ASSERT_EQ(inner->feeds.size(), 2u);
    // Fewer ids than are remembered, on both inner streams: each reaches one merged stream only.
    for (int i = 0; i < 300; ++i) {
        auto envelope = numberedEnvelope("mac", i);
        inner->feeds[0].yield(envelope);
        inner->feeds[1].yield(envelope);
    }
    // A marker of its own behind each: once both are through, so is everything before them.
    inner->feeds[0].yield(numberedEnvelope("mac", -1));
    // It needs a number different from the first marker's, or it would be taken for a duplicate
    // and the total would stop at 301.
    inner->feeds[1].yield(numberedEnvelope("mac", -2));
    ASSERT_TRUE(eventually([&] { return first.bufferedCount() + second.bufferedCount() >= 302; }));
    // The wait above accepts more than 302, so this is the check that catches duplicates: 600
    // yields give 300 distinct ids, and the two markers make 302.
    EXPECT_EQ(first.bufferedCount() + second.bufferedCount(), 302u);
}

TEST(HybridTransport, After513IdsTheOldest128AreForgottenAndCanComeAgain) {
    SyncTestLoop loop;
    auto inner = std::make_shared<ScriptedTransport>("inner", false);
    HybridTransport hybrid(loop.executor(), {inner});
    auto stream = hybrid.subscribe("phone");
    std::vector<SyncEnvelope> envelopes;
    for (int i = 0; i < 513; ++i) envelopes.push_back(numberedEnvelope("mac", i));
    for (const auto& envelope : envelopes) inner->feeds[0].yield(envelope);
    ASSERT_TRUE(eventually([&] { return stream.bufferedCount() == 513; }));
    // 513 - 128 = 385: numbers 0 to 127 are forgotten together, and 128 to 512 are still known.
    EXPECT_EQ(hybrid.seenCount(), 385u);
    inner->feeds[0].yield(envelopes[200]);  // still remembered
    inner->feeds[0].yield(envelopes[0]);    // forgotten
    // Once this marker is through, the two envelopes before it have been decided on as well.
    inner->feeds[0].yield(numberedEnvelope("mac", -1));
    // 513 from the first round, number 0 a second time and the marker make 515. Number 200 adds
    // nothing.
    ASSERT_TRUE(eventually([&] { return stream.bufferedCount() >= 515; }));
    auto numbers = loop.run([&]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> seen;
        while (seen.size() < 515) seen.push_back(envelopeNumber(*co_await stream.next()));
        co_return seen;
    });
    // Had number 200 been let through again, it would stand at this place and push 0 one further.
    EXPECT_EQ(numbers[513], 0);
    EXPECT_EQ(numbers[514], -1);
}

TEST(HybridTransport, EndingTheMergedStreamCancelsItsReaders) {
    SyncTestLoop loop;
    auto inner = std::make_shared<ScriptedTransport>("inner", false);
    HybridTransport hybrid(loop.executor(), {inner});
    { auto stream = hybrid.subscribe("phone"); }
    // Shows that an inner subscription was really opened before the merged stream went out of
    // scope.
    ASSERT_EQ(inner->feeds.size(), 1u);
    // The reader is gone, so its inner stream has no consumer left.
    EXPECT_TRUE(eventually([&] {
        // Cancelling takes effect on the loop some time after the stream is destroyed, so early
        // yields may still be accepted. The yield is repeated until one reports terminated.
        return inner->feeds[0].yield(numberedEnvelope("mac", 1)) == EnvelopeStream::YieldResult::terminated;
    }));
}

TEST(HybridTransportConcurrency, OverlappingInnerStreamsFedFromTwoThreadsYieldEachIdOnce) {
    SyncTestLoop loop(4);
    auto local = std::make_shared<ScriptedTransport>("local", false);
    auto cloud = std::make_shared<ScriptedTransport>("cloud", false);
    HybridTransport hybrid(loop.executor(), {local, cloud});
    auto stream = hybrid.subscribe("phone");
    constexpr int count = 400;  // below the remembered ids, so no id comes back
    std::vector<SyncEnvelope> envelopes;
    for (int i = 0; i < count; ++i) envelopes.push_back(numberedEnvelope("mac", i));
    // This thread feeds upwards from 0 and the other downwards from 399, so each feed can be the
    // first to bring some of the ids, and the repeats come in a different order from the
    // originals.
    std::thread viaLocal([&] {
        for (const auto& envelope : envelopes) local->feeds[0].yield(envelope);
    });
    std::thread viaCloud([&] {
        for (auto it = envelopes.rbegin(); it != envelopes.rend(); ++it) cloud->feeds[0].yield(*it);
    });
    viaLocal.join();
    viaCloud.join();
    auto numbers = loop.run([&]() -> asio::awaitable<std::set<int>> {
        std::set<int> seen;
        while (seen.size() < count) {
            auto envelope = co_await stream.next();
            // insert reports false for a number already present, which exposes a duplicate. EXPECT
            // is needed here because a failing ASSERT uses a plain return, which a coroutine does
            // not allow.
            EXPECT_TRUE(seen.insert(envelopeNumber(*envelope)).second);
        }
        co_return seen;
    });
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(eventually([&] { return hybrid.seenCount() == count; }));
    // All 400 numbers have been taken out by now, so anything still buffered would be a repeated
    // id.
    EXPECT_EQ(stream.bufferedCount(), 0u);
}
