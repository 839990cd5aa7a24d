/*
 * Holds the direct envelope writer and reader to the behaviour of the general JSON route.
 * encodeSyncEnvelope and appendSyncEnvelope must give the bytes of SyncCoding::encode(toJson(e)),
 * and decodeSyncEnvelope must give the value, or the error text, of
 * syncEnvelopeFromJson(SyncCoding::decode(text)). Golden strings pin the format itself, since
 * agreement between two routes would not notice both changing together. expectSameReading does the
 * read comparison, and the writer test reuses it on the text it has just written. The remaining
 * tests cover the kind names, fresh ids and the MacAdvert body.
 */
#include "Sync/Messages/SyncEnvelope.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "Support/SyncCoding.h"
#include "Sync/Messages/MacAdvert.h"

namespace lanternfig {
namespace {

// The body exercises the edges of Base64: FB FF BF splits into the six-bit values 62, 63, 62, 63,
// which is "+/+/", and 00 7B gives "AHs=", so both special characters and padding appear in the
// golden text. The time has a quarter second, which a double holds exactly and which becomes 250
// ms.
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
    // The array takes its length from its list, so a kind counted in the enum but not named here
    // stops the build. The loop's cast also needs the enum values to run from 0 in this order.
    static_assert(std::size(names) == SyncEnvelope::kindCount);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        auto kind = static_cast<SyncEnvelope::Kind>(i);
        EXPECT_EQ(rawValue(kind), names[i]);
        EXPECT_EQ(syncEnvelopeKindFromRaw(names[i]), kind);
    }
    // Near misses: empty, wrong case, trailing space, an unlisted word, and a name followed by a
    // zero byte. The last needs the explicit length 6, because a string_view made from the bare
    // literal would end at the zero and equal "state".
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
    // Doubles near 1.7e9 lie about 2.4e-7 apart, so this time is stored as roughly
    // 1700000000.0001235. In milliseconds the neighbours are about 0.00024 apart, and the value
    // prints with .1235, not .1234.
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
    // Sizes 0 to 5 pass through each Base64 remainder: no padding for a multiple of 3, "==" for
    // one byte over, "=" for two. 47, 48, 32797 and 32825 repeat this at greater length, with
    // remainders 2, 0, 1 and 2.
    for (std::size_t size : {0, 1, 2, 3, 4, 5, 47, 48, 32797, 32825}) {
        SyncEnvelope envelope{"ID", SyncEnvelope::Kind::tunnelData, "from/me", std::string("to\\you"), {}, Timestamp::fromSeconds(1.5)};
        envelope.body.resize(size);
        // Setting the low six bits makes the fourth character of each full group "/" (value 63),
        // and each "/" takes two characters once escaped, so the text outgrows the plain Base64.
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

// What the general reader (a JSON tree) makes of `text`: the envelope, or
// the error it names. decodeSyncEnvelope must give exactly the same.
struct Reading {
    std::optional<SyncEnvelope> envelope;
    std::string error;
};

// Turns a read into a value that can be compared. Just DecodingError is caught; another exception
// type leaves through here and fails the calling test.
template <typename Read>
Reading reading(Read read) {
    try {
        return {read(), ""};
    } catch (const DecodingError& error) {
        return {std::nullopt, error.what()};
    }
}

void expectSameReading(const std::string& text) {
    const Reading general = reading([&] { return syncEnvelopeFromJson(SyncCoding::decode(text)); });
    const Reading own = reading([&] { return decodeSyncEnvelope(text); });
    EXPECT_EQ(own.error, general.error) << text;
    // The assertion returns from this helper on a mismatch, so below it either both envelopes
    // exist or neither does, and the dereferences hold. The loops in the callers go on to their
    // next text.
    ASSERT_EQ(own.envelope.has_value(), general.envelope.has_value()) << text;
    if (!general.envelope) return;
    EXPECT_EQ(*own.envelope, *general.envelope) << text;
    // Equality on doubles takes 0.0 and -0.0 as the same, so a date such as "-0" needs its bits
    // compared to show a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(own.envelope->sentAt.secondsSince1970),
              std::bit_cast<std::uint64_t>(general.envelope->sentAt.secondsSince1970))
        << "the date to the bit: " << text;
}

TEST(SyncEnvelope, EverySpellingOfTheFieldsReadsAsTheGeneralReaderReadsIt) {
    // The writer's own form is read straight from the text; every other
    // spelling must still give what a JSON reader gives, or fail as it fails.
    const std::string body = R"({"body":"A\/8=",)";
    const std::string from = R"("from":"f",)";
    const std::string idKind = R"("id":"i","kind":"advert",)";
    const std::string dated = body + from + idKind + R"("sentAt":)";
    // Literals such as "a\x01" "b" are split because a hex escape takes in as many hex digits as
    // follow; "\x01b" would be one escape of three digits.
    const std::string cases[] = {
        dated + "5}",                                           // no "to"
        dated + R"(5,"to":"t"})",
        dated + R"(5,"to":""})",
        dated + R"(5,"to":null})",
        dated + R"(5,"to":7})",
        dated + R"(5,"to":"a","to":"b"})",                      // a duplicate key: the last one counts
        dated + R"(5,"sentAt":6})",
        body + R"("from":"a","from":"b",)" + idKind + R"("sentAt":5})",
        dated + R"(5,"to":"t","zz":1})",                        // an unknown key
        body + from + R"("id":"i","kind":"advert","extra":[1],"sentAt":5})",
        body + R"("id":"i","from":"f","kind":"advert","sentAt":5})",  // keys out of order
        body + from + R"("id":"i","kind":"advert","to":"t","sentAt":5})",
        body + R"("from" : "f", )" + idKind + R"("sentAt":5})",  // spaces
        dated + "5} ",
        dated + "5}\n",
        " " + dated + "5}",
        dated + "5,}",                                          // not JSON
        dated + "5}}",
        dated + "5}x",
        dated + "5",
        dated + R"(5,"to":"t")",
        dated + R"(5,"to":"t)",
        body + R"("from":"a\/b",)" + idKind + R"("sentAt":5})",   // escapes
        body + R"("from":"a/b",)" + idKind + R"("sentAt":5})",
        body + R"("from":"say \"hi\"",)" + idKind + R"("sentAt":5})",
        body + R"("from":"\u0041\u00e9\ud83d\ude80",)" + idKind + R"("sentAt":5})",
        body + R"("from":"\ud83d",)" + idKind + R"("sentAt":5})",
        body + "\"from\":\"caf\xC3\xA9\"," + idKind + R"("sentAt":5})",  // unicode as it stands
        body + "\"from\":\"a\xC3(b\"," + idKind + R"("sentAt":5})",       // not UTF-8
        body + "\"from\":\"a\x01" "b\"," + idKind + R"("sentAt":5})",     // a raw control character
        body + "\"from\":\"a\tb\"," + idKind + R"("sentAt":5})",
        body + "\"from\":\"a\x7F" "b\"," + idKind + R"("sentAt":5})",
        body + R"("from":"f","id":"i","kind":"Advert","sentAt":5})",    // no such kind
        body + R"("from":"f","id":"i","kind":"advert\u0000","sentAt":5})",
        body + R"("from":"f","id":"i","kind":"adv\u0065rt","sentAt":5})",
        body + R"("from":1,)" + idKind + R"("sentAt":5})",
        body + idKind + R"("sentAt":5})",                               // no "from"
        body + from + idKind + R"("sentAt":"5"})",
        body + from + idKind + R"("sentAt":null})",
        body + from + idKind + R"("to":"t"})",                          // no date
    };
    for (const auto& text : cases) expectSameReading(text);

    // Dates in every form a peer might write, the writer's own and others.
    const std::string dates[] = {
        "1700000000000", "1700000000000.25", "1700000000000.1235", "1700000000000.0", "1700000000000.250",
        "-1.5", "-86400001", "0", "-0", "-0.0", "0.0", "00", "01", "+5", ".5", "5.", "1e+300", "1e300", "1E+300",
        "1.7e12", "1.7E12", "17e11", "1.7e+12", "1e+21", "1e21", "100000000000000000000", "1e-07", "1e-7",
        "0.0000001", "5e-324", "4.9406564584124654e-324", "1e-400", "1e400", "-1e400", "1.7976931348623157e+308",
        "1.7976931348623157e308", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "9007199254740993", "123456789012345680", "123456789012345678", "NaN", "nan",
        "Infinity", "inf", "0x10", "1_000", "5 ", " 5", "--5", "",
    };
    // Each date is read once before "}" and once before a comma, the two characters that can end
    // the number in the writer's own form. The empty entry leaves no value after the colon.
    for (const std::string& date : dates) {
        expectSameReading(dated + date + "}");
        expectSameReading(dated + date + R"(,"to":"t"})");
    }
}

TEST(SyncEnvelope, WritesExactlyTheGeneralWritersBytesForAnyFields) {
    // The zero byte needs the explicit length 8 to stay inside its string. ED A0 80 would be the
    // surrogate D800, which UTF-8 does not allow.
    const std::string strings[] = {
        "",  "b18b86ce1389e46de87aa4a5131ce83c", "a/b", "say \"hi\"\\", "tab\there", std::string("nul\0byte", 8),
        "\x01\x1F", "del\x7F", "caf\xC3\xA9 \xF0\x9F\x9A\x80", "a\xC3(b", "\xED\xA0\x80", "\xE2\x80\xAE" "rtl",
    };
    const double dates[] = {0, -0.0, 1700000000.25, 1700000000.0001234, -1.5e-3, 1e300, 1e-10, 5e-327, 1e18, 1e19};
    SyncEnvelope envelope = sampleEnvelope();
    auto expectGeneralBytes = [](const SyncEnvelope& e) {
        const std::string text = encodeSyncEnvelope(e);
        EXPECT_EQ(text, SyncCoding::encode(toJson(e)));
        // Starting with one byte already present shows whether the appending writer adds to the
        // vector or overwrites it; the comparison skips that byte.
        std::vector<std::uint8_t> framed{0xFF};
        appendSyncEnvelope(e, framed);
        EXPECT_EQ(std::string(framed.begin() + 1, framed.end()), text) << "appended after what is there";
        expectSameReading(text);
    };
    for (const std::string& s : strings) {
        SCOPED_TRACE(s);
        envelope.from = s;
        expectGeneralBytes(envelope);
        envelope.to = s;
        expectGeneralBytes(envelope);
        envelope.to.reset();
        envelope.id = s;
        expectGeneralBytes(envelope);
        // Restores the other fields, so each string starts from the sample and the date loop below
        // does too.
        envelope = sampleEnvelope();
    }
    for (double seconds : dates) {
        SCOPED_TRACE(seconds);
        envelope.sentAt = Timestamp::fromSeconds(seconds);
        expectGeneralBytes(envelope);
    }
    // What JSON cannot carry fails as in the general writer, leaving the frame as it was.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1e308 * 10}) {
        // -1e308 * 10 overflows to minus infinity, so NaN and both infinities are tried.
        envelope.sentAt = Timestamp::fromSeconds(bad);
        EXPECT_THROW(SyncCoding::encode(toJson(envelope)), json::EncodingError);
        std::vector<std::uint8_t> framed{1, 2, 3};
        try {
            appendSyncEnvelope(envelope, framed);
            ADD_FAILURE() << "a date that is not finite was written";
        } catch (const json::EncodingError& error) {
            EXPECT_EQ(error.key(), "sentAt");
        }
        // "sentAt" sorts after body, from, id and kind, so a writer may have put those out before
        // it meets the bad date; the frame must show no trace of them.
        EXPECT_EQ(framed, (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

TEST(SyncEnvelope, ReencodesToTheSameBytesForAnyDate) {
    // Dates are the one field whose text goes through arithmetic (ms / 1000 and
    // back); any date a sender makes must come back out byte for byte.
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> seconds(-1e10, 1e11);
    SyncEnvelope e = sampleEnvelope();
    for (int i = 0; i < 4000; ++i) {
        // Odd rounds draw from the whole range, about the years 1653 to 5138. Even rounds scale
        // the draw by 1e-10, which gives -1 to 10 seconds around 1.7e9, so dates close together
        // with long fractions are covered densely.
        e.sentAt = Timestamp::fromSeconds(i % 2 ? seconds(random) : 1.7e9 + seconds(random) * 1e-10);
        std::string once = encodeSyncEnvelope(e);
        SyncEnvelope decoded = decodeSyncEnvelope(once);
        ASSERT_EQ(encodeSyncEnvelope(decoded), once);
        // Milliseconds are compared because they are what the text carries; the seconds may differ
        // in their last bit after the division.
        ASSERT_EQ(decoded.sentAt.millisecondsSince1970(), e.sentAt.millisecondsSince1970()) << once;
    }
}

TEST(SyncEnvelope, FreshIDsAreUpperCaseVersionFourUUIDs) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = SyncEnvelope::freshID();
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t at : {8, 13, 18, 23}) EXPECT_EQ(id[at], '-') << id;
        // Index 14 holds the version digit and index 19 the variant, whose top bits are 10,
        // leaving 8, 9, A or B.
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
    // Null reads like an absent key, so it cannot be told from one after decoding, and the unknown
    // "x" is ignored.
    EXPECT_EQ(decodeMacAdvert("{\"name\":\"n\",\"pairing\":null,\"x\":1}"), (MacAdvert{"n", std::nullopt}));
    // A phone's hello body and other non-adverts do not decode.
    for (std::string_view text : {"", "{}", "{\"name\":1}", "{\"name\":\"n\",\"pairing\":\"yes\"}"}) {
        EXPECT_THROW(decodeMacAdvert(text), DecodingError) << text;
    }
}

}  // namespace
}  // namespace lanternfig
