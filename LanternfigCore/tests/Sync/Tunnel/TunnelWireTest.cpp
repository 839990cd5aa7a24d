/*
 * Checks the tunnel's wire formats and the small helpers around them without a running service:
 * frame bytes, sequence numbers, runs of queued envelopes, JSON messages, server keys and UUID
 * text. Most tests walk a table of inputs with the expected result. Formats are compared with
 * literal bytes or strings as well as read back, because a round trip alone would not notice
 * encoder and decoder changing together. The sequence tracker's steps share one tracker and depend
 * on their order, while each envelope case builds a stream of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Support/SyncCoding.h"
#include "Support/Uuid.h"
#include "Sync/Tunnel/SequenceTracker.h"
#include "Sync/Tunnel/SharedServerKey.h"
#include "Sync/Tunnel/TunnelEnvelopes.h"
#include "Sync/Tunnel/TunnelFrame.h"
#include "Sync/Tunnel/TunnelMessages.h"

using namespace lanternfig;
using Op = TunnelFrame::Op;
using Verdict = SequenceTracker::Verdict;

namespace {

// The text mixes upper and lower case, so tests that use this value also rely on parsing accepting
// both. The result is dereferenced unchecked while the program starts.
const Uuid session = *Uuid::parse("0123ABCD-4567-89ef-0123-456789ABCDEF");

// Everything after the op byte is filler, so the op and the length alone decide whether the bytes
// decode.
Bytes frameBytes(std::uint8_t op, std::size_t payload) {
    Bytes bytes(TunnelFrame::headerBytes + payload, 0x5A);
    bytes[0] = op;
    return bytes;
}

// As a receiver that decrypts the header apart from the payload decodes.
std::optional<TunnelFrame> decodeApart(const Bytes& bytes) {
    // The input must hold at least a whole header, or the copy would run past its end. Callers
    // check the length first.
    TunnelFrame::Header header{};
    std::copy_n(bytes.begin(), header.size(), header.begin());
    return TunnelFrame::decode(header, Bytes(bytes.begin() + TunnelFrame::headerBytes, bytes.end()));
}

}  // namespace

TEST(TunnelWire, DecodingAcceptsOnlyKnownOpsWholeHeadersAndPayloadsUpToTheLimit) {
    struct Case {
        const char* what;
        Bytes input;
        bool decodes;
    };
    std::vector<Case> cases = {
        {"a bare close header", frameBytes(3, 0), true},
        {"one byte short of a header", Bytes{3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, false},
        {"nothing at all", {}, false},
        {"op 0", frameBytes(0, 10), false},
        {"op 5", frameBytes(5, 10), false},
        {"op 255", frameBytes(255, 10), false},
        {"the largest payload", frameBytes(2, 32768), true},
        {"one byte over it", frameBytes(2, 32769), false},
        // Ops 1 to 3 are the whole wire: a phone drops anything else, so
        // nothing else may be sent or taken, whatever its payload.
        {"op 4 with an 8-byte payload", frameBytes(4, 8), false},
        {"op 4 bare", frameBytes(4, 0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TunnelFrame::decode(c.input).has_value(), c.decodes) << c.what;
        // Decoding a header and the payload apart takes the same decisions.
        if (c.input.size() >= TunnelFrame::headerBytes) {
            // An input shorter than a header cannot be split, so it is tried only in one piece.
            EXPECT_EQ(decodeApart(c.input).has_value(), c.decodes) << c.what;
        }
    }
    auto close = TunnelFrame::decode(frameBytes(3, 0));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->op, Op::close);
    EXPECT_TRUE(close->payload.empty());
}

TEST(TunnelWire, TheHeaderIsBigEndianWithTheSessionInTextOrderAndEveryFrameComesBack) {
    TunnelFrame frame{session, 258, 1, Op::data, {'h', 'i'}};
    Bytes bytes = frame.encoded();
    // One byte of op, 4 of stream, 8 of sequence number and 16 of session make 29, and the two
    // payload bytes bring it to 31.
    ASSERT_EQ(bytes.size(), 31u);
    // Stream 258 is 1 * 256 + 2, so its bytes are 0, 0, 1, 2 with the highest first. The sequence
    // number 1 follows in eight bytes.
    EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 13), (Bytes{0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1}));
    // The session fills bytes 13 to 28 in the order its text is read, from 01 23 to the final EF.
    EXPECT_EQ(bytes[13], 0x01);
    EXPECT_EQ(bytes[14], 0x23);
    EXPECT_EQ(bytes[28], 0xEF);

    // Covers the ends of the ranges: zeros, the highest stream and sequence numbers, and an empty
    // and a full payload.
    std::vector<TunnelFrame> frames = {
        frame,
        {session, 0, 0, Op::close, {}},
        {session, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF, Op::open, {}},
        {session, 7, 3, Op::data, Bytes(TunnelFrame::maxPayload, 0xEE)},
    };
    for (const auto& each : frames) {
        const Bytes encoded = each.encoded();
        EXPECT_EQ(TunnelFrame::decode(ByteView(encoded)), each);
        EXPECT_EQ(decodeApart(encoded), each);
        const auto header = each.header();
        // The header built by itself must match the start of the whole encoding, or a receiver
        // that takes the two parts separately would read something else.
        EXPECT_TRUE(std::equal(header.begin(), header.end(), encoded.begin()));
    }
}

TEST(TunnelWire, TheTrackerTakesEachNumberOnceInOrderAndForgettingRestartsAStream) {
    SequenceTracker tracker;
    struct Step {
        std::uint32_t stream;
        std::uint64_t seq;
        Verdict verdict;
    };
    // A gap does not move the expected number: stream 8 refuses 3 and then still takes 0, and
    // stream 7 refuses 2, takes 1, and then takes 2.
    std::vector<Step> steps = {
        {7, 0, Verdict::inOrder},   {7, 0, Verdict::duplicate}, {8, 3, Verdict::gap},
        {8, 0, Verdict::inOrder},   {7, 2, Verdict::gap},       {7, 1, Verdict::inOrder},
        {7, 1, Verdict::duplicate}, {7, 2, Verdict::inOrder},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(tracker.check(step.stream, step.seq), step.verdict) << step.stream << "/" << step.seq;
    }
    // Outgoing numbers are counted apart from incoming ones. Stream 7 has already taken 0 to 2
    // from the other side, yet its first number to send is 0.
    EXPECT_EQ(tracker.number(7), 0u);
    EXPECT_EQ(tracker.number(7), 1u);
    EXPECT_EQ(tracker.number(8), 0u);
    tracker.forget(7);
    // Forgetting resets both directions: 0 is due again on the way in, and the next number out is
    // 0 although 0 and 1 were given out before.
    EXPECT_EQ(tracker.check(7, 5), Verdict::gap);
    EXPECT_EQ(tracker.check(7, 0), Verdict::inOrder);
    EXPECT_EQ(tracker.number(7), 0u);
}

TEST(TunnelWire, AReceiverTakesTheFramesOfOneSenderQueuedRightBehindTheFirst) {
    using Kind = SyncEnvelope::Kind;
    struct Case {
        const char* what;
        std::vector<std::pair<Kind, std::string>> queued;  // behind a tunnel frame from "A"
        std::size_t run;                                   // envelopes taken, the first included
    };
    const auto frames = [](std::size_t count) {
        return std::vector<std::pair<Kind, std::string>>(count, {Kind::tunnelData, "A"});
    };
    const std::vector<Case> cases = {
        {"nothing behind it", {}, 1},
        {"two more", frames(2), 3},
        {"another sender's frame ends the run", {{Kind::tunnelData, "A"}, {Kind::tunnelData, "B"}, {Kind::tunnelData, "A"}}, 2},
        {"another kind ends the run", {{Kind::command, "A"}, {Kind::tunnelData, "A"}}, 1},
        {"at most a run's worth", frames(TunnelEnvelopes::maxRun + 3), TunnelEnvelopes::maxRun},
    };
    for (const auto& c : cases) {
        auto [stream, continuation] = EnvelopeStream::make();
        for (std::size_t i = 0; i < c.queued.size(); ++i) {
            SyncEnvelope envelope;
            // The first envelope has id 0 and the queued ones count up from 1, so an envelope's id
            // is also its place in the run.
            envelope.id = std::to_string(i + 1);
            envelope.kind = c.queued[i].first;
            envelope.from = c.queued[i].second;
            continuation.yield(std::move(envelope));
        }
        SyncEnvelope first;
        first.id = "0";
        first.kind = Kind::tunnelData;
        first.from = "A";
        const auto run = TunnelEnvelopes::queuedRun(std::move(first), stream);
        ASSERT_EQ(run.size(), c.run) << c.what;
        for (std::size_t i = 0; i < run.size(); ++i) EXPECT_EQ(run[i].id, std::to_string(i)) << c.what;
        // What the run did not take stays queued, in order.
        EXPECT_EQ(stream.bufferedCount(), c.queued.size() + 1 - c.run) << c.what;
        if (auto next = stream.tryNextIf([](const SyncEnvelope&) { return true; })) {
            // The next envelope waiting is the one right behind the run, so looking at the
            // envelope that ended it did not consume it.
            EXPECT_EQ(next->id, std::to_string(c.run)) << c.what;
        }
    }
}

TEST(TunnelWire, RequestsAndRepliesKeepTheirKeysAndLeaveOutWhatIsAbsent) {
    TunnelReply refusal{"", false, std::nullopt, std::nullopt, std::nullopt};
    // The absent fields are left out altogether and not written as null. The keys come in
    // alphabetical order, so the text can be compared exactly.
    EXPECT_EQ(SyncCoding::encode(toJson(refusal)), R"({"granted":false,"session":""})");

    TunnelReply grant{"0123ABCD-4567-89EF-0123-456789ABCDEF", true, 5173, Timestamp::fromSeconds(1800.5), std::nullopt};
    // Times are written in whole milliseconds: 1800.5 seconds becomes 1800500.
    EXPECT_EQ(SyncCoding::encode(toJson(grant)),
              R"({"expiresAt":1800500,"granted":true,"port":5173,"session":"0123ABCD-4567-89EF-0123-456789ABCDEF"})");
    EXPECT_EQ(tunnelReplyFromJson(SyncCoding::decode(SyncCoding::encode(toJson(grant)))), grant);
    // 70000 does not fit in a 16-bit port, whose highest value is 65535. It must be refused, as
    // cutting it down would silently give a different port.
    EXPECT_THROW(tunnelReplyFromJson(SyncCoding::decode(R"({"granted":true,"port":70000,"session":"x"})")),
                 DecodingError);

    TunnelRequest request{"ID", "phone", "computer", "abcdef0123456789", Timestamp::fromSeconds(10),
                          Timestamp::fromSeconds(70)};
    auto json = toJson(request);
    EXPECT_EQ(tunnelRequestFromJson(SyncCoding::decode(SyncCoding::encode(json))), request);
    for (const char* key : {"id", "issuer", "target", "serverID", "issuedAt", "expiresAt"}) {
        // Each round starts from a full copy, so exactly one key is missing and the failure can be
        // put down to it.
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(tunnelRequestFromJson(missing), DecodingError) << key;
    }
}

TEST(TunnelWire, DenialsThatMeanTheSameToAPersonShareASentence) {
    EXPECT_EQ(message(TunnelDenial::notListed), message(TunnelDenial::serverGone));
    EXPECT_EQ(message(TunnelDenial::malformed), message(TunnelDenial::badSignature));
    EXPECT_EQ(message(TunnelDenial::expired), message(TunnelDenial::notYetValid));
    // These two call for different sentences, so the sharing above must not spread to them.
    EXPECT_NE(message(TunnelDenial::notPaired), message(TunnelDenial::wrongTarget));
    EXPECT_EQ(message(TunnelDenial::tooManySessions), "Too many sharing sessions are open. Stop one first.");
}

TEST(TunnelWire, SharedServerKeysDifferByProcessNameAndReadBackFromJson) {
    SharedServerKey vite{5173, "node"};
    SharedServerKey other{5173, "python3"};
    EXPECT_NE(vite, other);
    // The port is the same in both keys, so they stay apart only if equality looks at the name.
    // The repeated key must also hash alike to be dropped.
    std::unordered_set<SharedServerKey> set{vite, other, vite};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(SyncCoding::encode(toJson(vite)), R"({"port":5173,"processName":"node"})");
    EXPECT_EQ(sharedServerKeyFromJson(toJson(vite)), vite);
}

TEST(TunnelWire, UuidsReadInEitherCaseAndWriteInUpperCase) {
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{
             {"0123abcd-4567-89ef-0123-456789abcdef", true},
             {"0123ABCD-4567-89EF-0123-456789ABCDEF", true},
             {"0123ABCD4567-89EF-0123-456789ABCDEF0", false},
             {"0123ABCD-4567-89EF-0123-456789ABCDEG", false},
             {"0123ABCD-4567-89EF-0123-456789ABCDE", false},
             {"", false},
         }) {
        EXPECT_EQ(Uuid::parse(c.text).has_value(), c.valid) << c.text;
    }
    EXPECT_EQ(Uuid::parse("0123abcd-4567-89ef-0123-456789abcdef"), session);
    // The text is written from the value and not remembered, so the mixed case it was parsed from
    // is gone.
    EXPECT_EQ(session.text(), "0123ABCD-4567-89EF-0123-456789ABCDEF");
    auto fresh = Uuid::random();
    EXPECT_EQ(Uuid::parse(fresh.text()), fresh);
    EXPECT_NE(Uuid::random(), fresh);
}
