/*
 * Tests when a publisher writes the widget file and asks for a reload, using a hand-moved clock
 * for the timing rules and real threads for parallel updates. Data goes through update into a
 * store in a temporary folder, and the tests compare the returned bool, the reload count and the
 * file read back. Changed content goes out at once, while unchanged content waits until 60 seconds
 * after the last attempt, whether or not that attempt succeeded.
 */
#include "Widget/WidgetPublisher.h"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "Support/SyncCoding.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// A whole number of seconds, so sums such as t0 + 59 are exact in a double.
constexpr double t0 = 1700000000;

// Id, URL and copy text all follow from the port, so equal ports give equal rows and another port
// is enough to make the content count as changed.
WidgetServer viteRow(std::uint16_t port) {
    std::string text = "http://localhost:" + std::to_string(port);
    return WidgetServer("id" + std::to_string(port), port, "Vite", "node", false, Url::parse(text), text);
}

std::vector<WidgetSource> local(double scannedAt, std::vector<WidgetServer> rows = {viteRow(3000)}) {
    return {WidgetSource{"local", "Work laptop", Timestamp::fromSeconds(scannedAt), true, false, std::move(rows)}};
}

// A clock the test moves by hand, and a count of reload requests.
class WidgetPublisherTest : public ::testing::Test {
protected:
    // The order of these members matters: store takes its path from temp, and publisher comes last
    // because it is built from store and its callbacks use now and reloads.
    TemporaryFolder temp;
    WidgetStore store{temp.path() / "lanternfig" / "widget-data.json"};
    Timestamp now = Timestamp::fromSeconds(t0);
    int reloads = 0;
    WidgetPublisher publisher{store, WidgetPublisher::applicationHeartbeat, [this] { return now; },
                              [this] { ++reloads; }};

    // The application's call: the scan time travels with the sources.
    bool publishAt(double seconds, std::vector<WidgetServer> rows = {viteRow(3000)}, std::string theme = "mycelium") {
        now = Timestamp::fromSeconds(seconds);
        return publisher.update(std::move(theme), local(seconds, std::move(rows)));
    }
    Timestamp fileScanTime() const { return store.read().sources.at(0).updatedAt; }
};

TEST_F(WidgetPublisherTest, UnchangedContentIsRewrittenOnlyOnTheHeartbeat) {
    EXPECT_TRUE(publishAt(t0));
    EXPECT_EQ(reloads, 1);
    // The scan time is 59 s newer than in the file, yet that alone does not count as changed
    // content here.
    EXPECT_FALSE(publishAt(t0 + 59)) << "59 s: not due yet";
    EXPECT_EQ(fileScanTime(), Timestamp::fromSeconds(t0));
    EXPECT_TRUE(publishAt(t0 + 60)) << "60 s: due";
    EXPECT_EQ(fileScanTime(), Timestamp::fromSeconds(t0 + 60));
    // The write at t0 + 60 restarted the count, so the next one is due at t0 + 120; counted from
    // t0, this call would be late already.
    EXPECT_FALSE(publishAt(t0 + 119)) << "the heartbeat counts from the last write";
    EXPECT_EQ(reloads, 2);
}

TEST_F(WidgetPublisherTest, ChangedContentIsWrittenAtOnce) {
    ASSERT_TRUE(publishAt(t0));
    EXPECT_TRUE(publishAt(t0 + 1, {viteRow(3000), viteRow(5173)})) << "a server added";
    EXPECT_TRUE(publishAt(t0 + 2, {viteRow(3000), viteRow(5173)}, "ember")) << "the theme changed";
    EXPECT_TRUE(publisher.update("ember", {WidgetSource{"local", "Work laptop", Timestamp::fromSeconds(t0 + 2),
                                                         false, false, {viteRow(3000), viteRow(5173)}}},
                                 Timestamp::fromSeconds(t0 + 3)))
        << "the computer can no longer stop servers";
    EXPECT_EQ(reloads, 4);
    EXPECT_EQ(store.read().themeID, "ember");
}

// At t0 + 60 the publisher is due and tries, but the file already holds equal data. The try still
// restarts the heartbeat, so t0 + 61 is only 1 s into the new one.
TEST_F(WidgetPublisherTest, DueDataThatTheFileAlreadyHoldsAsksForNoReload) {
    ASSERT_TRUE(publishAt(t0));
    // The same sources, scan time included, once the heartbeat is due.
    EXPECT_FALSE(publisher.update("mycelium", local(t0), Timestamp::fromSeconds(t0 + 60)));
    EXPECT_EQ(reloads, 1);
    // ...and that attempt counts as the last write.
    EXPECT_FALSE(publishAt(t0 + 61));
}

TEST_F(WidgetPublisherTest, AClockSetBackWaitsForAFullHeartbeatPastTheLastWrite) {
    ASSERT_TRUE(publishAt(t0));
    EXPECT_FALSE(publishAt(t0 - 3600)) << "an hour earlier";
    EXPECT_FALSE(publishAt(t0 + 59));
    // This write moves the last write time back to t0 - 3600, so the two calls below are 59 s and
    // 60 s after it.
    EXPECT_TRUE(publishAt(t0 - 3600, {viteRow(8080)})) << "changed content is not held back";
    EXPECT_EQ(fileScanTime(), Timestamp::fromSeconds(t0 - 3600));
    EXPECT_FALSE(publishAt(t0 - 3600 + 59, {viteRow(8080)}));
    EXPECT_TRUE(publishAt(t0 - 3600 + 60, {viteRow(8080)}));
}

TEST_F(WidgetPublisherTest, AFailedWriteIsNotRetriedBeforeTheHeartbeat) {
    // A regular file where the data folder should be makes every write fail.
    std::ofstream(temp.path() / "lanternfig") << "in the way";
    EXPECT_FALSE(publishAt(t0));
    EXPECT_EQ(reloads, 0);

    // Writing would work now; the same content still waits for the heartbeat.
    fs::remove(temp.path() / "lanternfig");
    // Content is compared with the last attempt, not with what reached the disk, so 30 s after the
    // failure it still counts as unchanged.
    EXPECT_FALSE(publishAt(t0 + 30));
    EXPECT_FALSE(fs::exists(store.url)) << "no second attempt inside the heartbeat";
    EXPECT_TRUE(publishAt(t0 + 60));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(fileScanTime(), Timestamp::fromSeconds(t0 + 60));
}

TEST(WidgetPublisherConcurrency, ParallelUpdatesLeaveOneWholeFileAndReadersNeverSeeAPart) {
    TemporaryFolder temp;
    WidgetStore store(temp.path() / "lanternfig" / "widget-data.json");
    std::atomic<int> reloads = 0;
    WidgetPublisher publisher(store, 60, Timestamp::now, [&] { ++reloads; });
    // Written before the reader starts, so from here on an empty result can only mean a missing or
    // incomplete file. It is also the 1 that written starts from.
    ASSERT_TRUE(publisher.update("mycelium", local(t0), Timestamp::fromSeconds(t0)));

    std::atomic<bool> done = false;
    std::atomic<int> partialReads = 0;
    std::thread reader([&] {
        while (!done) {
            if (store.read() == WidgetData::empty()) ++partialReads;
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> written = 1;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i) {
                // Ports run from 1000 to 1324 without a repeat, so no two calls carry equal
                // content, however the threads interleave.
                auto port = static_cast<std::uint16_t>(1000 + w * 100 + i);
                if (publisher.update("mycelium", local(t0 + i, {viteRow(port)}), Timestamp::fromSeconds(t0 + i))) {
                    ++written;
                }
            }
        });
    }
    for (auto& t : writers) t.join();
    done = true;
    reader.join();

    EXPECT_EQ(partialReads, 0);
    EXPECT_EQ(reloads, written);
    // The first write plus 4 threads times 25 calls.
    EXPECT_EQ(written, 101) << "every call changed the content";
    // Which thread writes last is not fixed, so only the shape of the data is checked, not its
    // port.
    auto last = store.read();
    ASSERT_EQ(last.sources.size(), 1u);
    EXPECT_EQ(last.sources[0].servers.size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(store.url.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace lanternfig
