#include "Sync/Messages/SyncEnvelope.h"

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "Support/SyncCoding.h"
#include "Sync/Messages/MacAdvert.h"

namespace lanternfig {
namespace {

SyncEnvelope sampleEnvelope() {
    SyncEnvelope e;
    e.id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    e.kind = SyncEnvelope::Kind::command;
    e.from = "b18b86ce1389e46de87aa4a5131ce83c";
    e.to = "0123456789abcdef0123456789abcdef";
    e.body = {0xFB, 0xFF, 0xBF, 0x00, 0x7B};
    e.sentAt = Timestamp::fromSeconds(1700000000.25);
    return e;
}

TEST(SyncEnvelope, KindsTravelAsTheirNamesInTableOrder) {
    const std::string_view names[] = {"advert", "pairCommit", "pairOffer", "pairReveal", "pairDecision", "state",
                                      "command", "result", "revoke", "tunnelOpen", "tunnelReply", "tunnelData"};
    static_assert(std::size(names) == SyncEnvelope::kindCount);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        auto kind = static_cast<SyncEnvelope::Kind>(i);
        EXPECT_EQ(rawValue(kind), names[i]);
        EXPECT_EQ(syncEnvelopeKindFromRaw(names[i]), kind);
    }
    for (std::string_view other : std::initializer_list<std::string_view>{"", "Advert", "tunneldata", "advert ", "stop", std::string_view("state\0", 6)}) {
        EXPECT_FALSE(syncEnvelopeKindFromRaw(other)) << other;
    }
}

TEST(SyncEnvelope, GoldenBytesAndExactRoundTrip) {
    const std::string golden =
        "{\"body\":\"+\\/+\\/AHs=\",\"from\":\"b18b86ce1389e46de87aa4a5131ce83c\","
        "\"id\":\"6F9619FF-8B86-4011-B42D-00C04FC964FF\",\"kind\":\"command\",\"sentAt\":1700000000250,"
        "\"to\":\"0123456789abcdef0123456789abcdef\"}";
    SyncEnvelope e = sampleEnvelope();
    EXPECT_EQ(encodeSyncEnvelope(e), golden);
    EXPECT_EQ(decodeSyncEnvelope(golden), e);

    SyncEnvelope hello;
    hello.id = "00000000-0000-4000-8000-000000000000";
    hello.from = e.from;
    hello.sentAt = Timestamp::fromSeconds(1700000000.0001234);
    std::string helloText = encodeSyncEnvelope(hello);
    EXPECT_EQ(helloText,
              "{\"body\":\"\",\"from\":\"b18b86ce1389e46de87aa4a5131ce83c\","
              "\"id\":\"00000000-0000-4000-8000-000000000000\",\"kind\":\"advert\",\"sentAt\":1700000000000.1235}")
        << "no \"to\" key, an empty body as the empty string, a fraction of a millisecond kept";
    EXPECT_EQ(decodeSyncEnvelope(helloText).to, std::nullopt);
    EXPECT_EQ(encodeSyncEnvelope(decodeSyncEnvelope(helloText)), helloText);
}

TEST(SyncEnvelope, DecodingIsStrictAboutWhatItKnowsAndIgnoresTheRest) {
    const std::string base = "\"body\":\"AA==\",\"from\":\"f\",\"id\":\"i\",\"sentAt\":5";
    auto withKind = [&](const std::string& extra) { return "{" + base + extra + "}"; };

    SyncEnvelope nullTo = decodeSyncEnvelope(withKind(",\"kind\":\"state\",\"to\":null"));
    EXPECT_EQ(nullTo.to, std::nullopt);
    EXPECT_EQ(nullTo.kind, SyncEnvelope::Kind::state);
    EXPECT_EQ(nullTo.sentAt, Timestamp::fromMilliseconds(5));
    SyncEnvelope extra = decodeSyncEnvelope(withKind(",\"kind\":\"advert\",\"zz\":[1],\"signature\":\"x\""));
    EXPECT_EQ(encodeSyncEnvelope(extra), "{\"body\":\"AA==\",\"from\":\"f\",\"id\":\"i\",\"kind\":\"advert\",\"sentAt\":5}") << "unknown keys are dropped";

    const std::string rejected[] = {
        withKind(",\"kind\":\"unknown\""),               // kind outside the table
        withKind(",\"kind\":\"Advert\""),                // raw values are case-sensitive
        withKind(",\"kind\":3"),                         // kind by number
        withKind(""),                                    // no kind
        withKind(",\"kind\":\"advert\",\"to\":7"),       // wrong type of an optional
        "{\"body\":\"AA\",\"from\":\"f\",\"id\":\"i\",\"kind\":\"advert\",\"sentAt\":5}",   // unpadded Base64
        "{\"body\":\"AA==\",\"from\":\"f\",\"id\":\"i\",\"kind\":\"advert\",\"sentAt\":\"5\"}",  // date as text
        "{\"body\":\"AA==\",\"from\":null,\"id\":\"i\",\"kind\":\"advert\",\"sentAt\":5}",
        "[]",
        "{\"body\":\"AA==\"",
    };
    for (const auto& text : rejected) EXPECT_THROW(decodeSyncEnvelope(text), DecodingError) << text;
}

TEST(SyncEnvelope, LargeBodiesTakeTheDirectWayToExactlyTheGeneralWritersBytes) {
    std::mt19937 random(35);
    for (std::size_t size : {0, 1, 2, 3, 4, 5, 47, 48, 32797, 32825}) {
        SyncEnvelope envelope{"ID", SyncEnvelope::Kind::tunnelData, "from/me", std::string("to\\you"), {}, Timestamp::fromSeconds(1.5)};
        envelope.body.resize(size);
        for (auto& byte : envelope.body) byte = static_cast<std::uint8_t>(random() | 0x3F);  // many "/" in the Base64
        const std::string text = encodeSyncEnvelope(envelope);
        EXPECT_EQ(text, SyncCoding::encode(toJson(envelope))) << size;
        EXPECT_EQ(decodeSyncEnvelope(text), envelope) << size;
    }
    // Other spellings of the same envelope still read (the general way).
    const std::string spaced = R"({ "body" : "A\/8=", "from":"f","id":"i","kind":"advert","sentAt":5})";
    EXPECT_EQ(decodeSyncEnvelope(spaced).body, (std::vector<std::uint8_t>{0x03, 0xFF}));
    const std::string unescaped = R"({"body":"A/8=","from":"f","id":"i","kind":"advert","sentAt":5})";
    EXPECT_EQ(decodeSyncEnvelope(unescaped).body, (std::vector<std::uint8_t>{0x03, 0xFF}));
    const std::string twice = R"({"body":"A/8=","body":"AAAA","from":"f","id":"i","kind":"advert","sentAt":5})";
    EXPECT_EQ(decodeSyncEnvelope(twice).body, syncEnvelopeFromJson(SyncCoding::decode(twice)).body);
    EXPECT_EQ(decodeSyncEnvelope(R"({"body":"A\u0041==","from":"f","id":"i","kind":"advert","sentAt":5})").body,
              (std::vector<std::uint8_t>{0x00}));
}

TEST(SyncEnvelope, ReencodesToTheSameBytesForAnyDate) {
    // Dates are the one field whose text goes through arithmetic (ms / 1000 and
    // back); any date a sender makes must come back out byte for byte.
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> seconds(-1e10, 1e11);
    SyncEnvelope e = sampleEnvelope();
    for (int i = 0; i < 4000; ++i) {
        e.sentAt = Timestamp::fromSeconds(i % 2 ? seconds(random) : 1.7e9 + seconds(random) * 1e-10);
        std::string once = encodeSyncEnvelope(e);
        SyncEnvelope decoded = decodeSyncEnvelope(once);
        ASSERT_EQ(encodeSyncEnvelope(decoded), once);
        ASSERT_EQ(decoded.sentAt.millisecondsSince1970(), e.sentAt.millisecondsSince1970()) << once;
    }
}

TEST(SyncEnvelope, FreshIDsAreUpperCaseVersionFourUUIDs) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = SyncEnvelope::freshID();
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t at : {8, 13, 18, 23}) EXPECT_EQ(id[at], '-') << id;
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(MacAdvert, PairingIsLeftOutOnlyWhenAbsent) {
    struct Case {
        MacAdvert advert;
        std::string text;
    } cases[] = {
        {{"Studio", std::nullopt}, "{\"name\":\"Studio\"}"},
        {{"Studio", false}, "{\"name\":\"Studio\",\"pairing\":false}"},
        {{"Ana's \"desk\"/2", true}, "{\"name\":\"Ana's \\\"desk\\\"\\/2\",\"pairing\":true}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeMacAdvert(c.advert), c.text);
        EXPECT_EQ(decodeMacAdvert(c.text), c.advert) << c.text;
    }
    EXPECT_EQ(decodeMacAdvert("{\"name\":\"n\",\"pairing\":null,\"x\":1}"), (MacAdvert{"n", std::nullopt}));
    // A phone's hello body and other non-adverts do not decode.
    for (std::string_view text : {"", "{}", "{\"name\":1}", "{\"name\":\"n\",\"pairing\":\"yes\"}"}) {
        EXPECT_THROW(decodeMacAdvert(text), DecodingError) << text;
    }
}

}  // namespace
}  // namespace lanternfig
