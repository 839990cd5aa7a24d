// The four signed payloads: golden bytes, round trips and the field rules.
#include <limits>

#include <gtest/gtest.h>

#include "Support/SyncCoding.h"
#include "Sync/Messages/RemoteCommand.h"
#include "Sync/Messages/RemoteResult.h"
#include "Sync/Messages/RevocationNotice.h"
#include "Sync/Messages/SyncSnapshot.h"

namespace lanternfig {
namespace {

// Returns a fresh, fully filled snapshot on each call, so a test can alter its copy without
// affecting another. `generatedAt` and `sequence` encode to the same number here but are separate
// fields: 1700000000.5 seconds is written as 1700000000500 milliseconds.
SyncSnapshot sampleSnapshot() {
    ServerSnapshot server;
    server.id = "00112233aabbccdd";
    server.port = 5173;
    server.providerName = "Vite";
    server.state = ServerState::discovered;
    server.pid = 4242;
    server.processName = "node";
    SyncSnapshot s;
    s.macID = "b18b86ce1389e46de87aa4a5131ce83c";
    s.macName = "Studio";
    s.hostName = "studio.local";
    s.generatedAt = Timestamp::fromSeconds(1700000000.5);
    s.sequence = 1700000000500;
    s.canStopServers = true;
    s.servers = {server};
    return s;
}

// Compares whole strings, so key order, spacing and number format all count. Decoding starts from
// the golden text and not from the fresh encoding, which keeps the reading side tested even when
// the first check fails. Encoding the decoded value again shows that the round trip loses nothing.
// `Value` needs `==`.
template <typename Value, typename Decode>
void expectGolden(const Value& value, Decode decode, const std::string& golden) {
    std::string text = SyncCoding::encode(toJson(value));
    EXPECT_EQ(text, golden);
    Value back = decode(SyncCoding::decode(golden));
    EXPECT_EQ(back, value) << golden;
    EXPECT_EQ(SyncCoding::encode(toJson(back)), golden);
}

TEST(SignedPayloads, GoldenBytesOfEachAndExactRoundTrips) {
    expectGolden(sampleSnapshot(), syncSnapshotFromJson,
                 "{\"canStopServers\":true,\"generatedAt\":1700000000500,\"hostName\":\"studio.local\","
                 "\"macID\":\"b18b86ce1389e46de87aa4a5131ce83c\",\"macName\":\"Studio\",\"sequence\":1700000000500,"
                 "\"servers\":[{\"id\":\"00112233aabbccdd\",\"pid\":4242,\"port\":5173,\"processName\":\"node\","
                 "\"providerName\":\"Vite\",\"state\":\"discovered\"}]}");
    // The initializer is positional, and id, issuer, target and server id are all strings, so
    // swapping two of them would still compile; the distinct values make the golden text expose
    // it. Keys come out in alphabetical order, not in member order.
    expectGolden(RemoteCommand{"7D444840-9DC0-11D1-B245-5FFDCE74FAD2", "0123456789abcdef0123456789abcdef",
                               "b18b86ce1389e46de87aa4a5131ce83c", "00112233aabbccdd", true,
                               Timestamp::fromSeconds(1700000000), Timestamp::fromSeconds(1700000060.25)},
                 remoteCommandFromJson,
                 "{\"expiresAt\":1700000060250,\"force\":true,\"id\":\"7D444840-9DC0-11D1-B245-5FFDCE74FAD2\","
                 "\"issuedAt\":1700000000000,\"issuer\":\"0123456789abcdef0123456789abcdef\","
                 "\"serverID\":\"00112233aabbccdd\",\"target\":\"b18b86ce1389e46de87aa4a5131ce83c\"}");
    // 1.0005 seconds becomes 1000.5: a fraction of a millisecond is kept, while whole values are
    // written without a decimal point.
    expectGolden(RemoteResult{"C1", "m", RemoteResult::Outcome::stillRunning, "Still running.",
                              Timestamp::fromSeconds(1.0005)},
                 remoteResultFromJson,
                 "{\"at\":1000.5,\"commandID\":\"C1\",\"macID\":\"m\",\"message\":\"Still running.\","
                 "\"outcome\":\"still_running\"}");
    expectGolden(RevocationNotice{"a", "b", Timestamp::fromSeconds(0)}, revocationNoticeFromJson,
                 "{\"at\":0,\"from\":\"a\",\"revoked\":\"b\"}");
}

TEST(SignedPayloads, SnapshotFieldRules) {
    SyncSnapshot noHost = sampleSnapshot();
    noHost.hostName.reset();
    std::string text = SyncCoding::encode(toJson(noHost));
    // An unset host name is left out of the text altogether, not written as null, and its absence
    // reads back as unset.
    EXPECT_EQ(text.find("hostName"), std::string::npos);
    EXPECT_EQ(syncSnapshotFromJson(SyncCoding::decode(text)), noHost);

    SyncSnapshot big = sampleSnapshot();
    // 9007199254740993 is 2^53 + 1, the first integer a double cannot hold; passing through one
    // would give ...992. The 64-bit maximum also exceeds the signed range, so the number must stay
    // unsigned throughout.
    for (std::uint64_t sequence : {std::uint64_t{9007199254740993u}, std::numeric_limits<std::uint64_t>::max()}) {
        big.sequence = sequence;
        EXPECT_EQ(syncSnapshotFromJson(SyncCoding::decode(SyncCoding::encode(toJson(big)))).sequence, sequence)
            << "a sequence above 2^53 survives as an exact integer";
    }

    SyncSnapshot two = sampleSnapshot();
    ServerSnapshot second = two.servers[0];
    second.id = "ffeeddccbbaa9988";
    two.servers.push_back(second);
    SyncSnapshot swapped = two;
    std::swap(swapped.servers[0], swapped.servers[1]);
    // Equality depends on the order of the servers, so the same two servers listed the other way
    // round make a different snapshot.
    EXPECT_NE(two, swapped);

    Json j = toJson(sampleSnapshot());
    // `hostName` is not in this list because it may be absent. Each pass erases from a new copy,
    // so exactly one key is missing at a time.
    for (std::string key : {"canStopServers", "generatedAt", "macID", "macName", "sequence", "servers"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(syncSnapshotFromJson(missing), DecodingError) << key;
    }
    // A negative number, a fraction and a numeric string are all refused; nothing is rounded or
    // converted to fit.
    for (Json badSequence : {Json(-1), Json(1.5), Json("1")}) {
        Json bad = j;
        bad["sequence"] = badSequence;
        EXPECT_THROW(syncSnapshotFromJson(bad), DecodingError) << badSequence.dump();
    }
}

TEST(SignedPayloads, CommandResultAndNoticeNeedEveryKey) {
    Json command = toJson(RemoteCommand{"i", "p", "m", "0123abcd", false, Timestamp{}, Timestamp{}});
    // The keys to drop are taken from the encoded object itself, so a key added to the encoding is
    // covered without editing this test. Erasing from a copy keeps the iterator over `command`
    // valid. The two loops below work the same way.
    for (auto it = command.begin(); it != command.end(); ++it) {
        Json missing = command;
        missing.erase(it.key());
        EXPECT_THROW(remoteCommandFromJson(missing), DecodingError) << it.key();
    }
    Json result = toJson(RemoteResult{"c", "m", RemoteResult::Outcome::failed, "x", Timestamp{}});
    for (auto it = result.begin(); it != result.end(); ++it) {
        Json missing = result;
        missing.erase(it.key());
        EXPECT_THROW(remoteResultFromJson(missing), DecodingError) << it.key();
    }
    Json notice = toJson(RevocationNotice{"a", "b", Timestamp{}});
    for (auto it = notice.begin(); it != notice.end(); ++it) {
        Json missing = notice;
        missing.erase(it.key());
        EXPECT_THROW(revocationNoticeFromJson(missing), DecodingError) << it.key();
    }
}

TEST(SignedPayloads, OutcomesTravelAsTheirRawValues) {
    using O = RemoteResult::Outcome;
    // Rows follow the numeric values of the enumerators, starting at 0, because the loop compares
    // each value with its index. Inserting an enumerator in the middle shifts the later ones and
    // fails here. A new outcome needs its own row, since the loop sees only what is listed.
    const std::pair<O, std::string_view> table[] = {
        {O::terminated, "terminated"},   {O::respawned, "respawned"},
        {O::stillRunning, "still_running"}, {O::refused, "refused"},
        {O::stale, "stale"},             {O::permissionDenied, "permission_denied"},
        {O::failed, "failed"},           {O::rejected, "rejected"},
        {O::companionUnavailable, "companion_unavailable"},
    };
    for (std::size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(table[i].first), i);
        EXPECT_EQ(rawValue(table[i].first), table[i].second);
        EXPECT_EQ(remoteOutcomeFromRaw(table[i].second), table[i].first);
    }
    // Matching is exact: enumerator spellings, a capital letter and the empty string find no
    // outcome. The lookup reports this with an empty result, whereas the JSON decoder throws. Only
    // `outcome` is replaced in an otherwise complete result, so the other keys cannot cause the
    // error.
    for (std::string_view bad : {"stillRunning", "permissionDenied", "companionUnavailable", "Terminated", ""}) {
        EXPECT_FALSE(remoteOutcomeFromRaw(bad)) << bad;
        Json result = toJson(RemoteResult{"c", "m", O::failed, "x", Timestamp{}});
        result["outcome"] = bad;
        EXPECT_THROW(remoteResultFromJson(result), DecodingError) << bad;
    }
}

}  // namespace
}  // namespace lanternfig
