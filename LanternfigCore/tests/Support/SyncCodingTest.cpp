/*
 * Fixes the exact bytes of the sync format and what its reader accepts. The writer tests compare
 * whole strings, covering key order, number forms, dates, escapes and base64, and several feed the
 * output back through decode. The reader test lists malformed input that must fail with one kind
 * of error. The last test lays out the bytes that are prepared for signing.
 */
#include "Support/SyncCoding.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

TEST(SyncCodingWriter, KeysAscendInByteOrderAtEveryDepth) {
    Json inner = Json::object();
    inner["zeta"] = 1;
    inner["alpha"] = 2;
    Json element = Json::object();
    element["y"] = true;
    element["x"] = nullptr;
    Json root = Json::object();
    root["\xC3\xA9t\xC3\xA9"] = "non-ASCII sorts after every ASCII key";
    root["b"] = inner;
    // Puts an object inside an array, so that sorting is also checked below a container that keeps
    // its own order.
    root["aa"] = Json::array({element, 3, "text"});
    root["a"] = Json::object();
    root["B"] = "upper case before lower case";

    // Upper-case B is 0x42, a is 0x61 and the accented key starts with 0xC3, which gives this
    // order. A key that is a prefix of another comes first, so a precedes aa.
    EXPECT_EQ(SyncCoding::encode(root),
              "{\"B\":\"upper case before lower case\",\"a\":{},\"aa\":[{\"x\":null,\"y\":true},3,\"text\"],"
              "\"b\":{\"alpha\":2,\"zeta\":1},\"\xC3\xA9t\xC3\xA9\":\"non-ASCII sorts after every ASCII key\"}");
}

TEST(SyncCodingWriter, NumbersAreShortestRoundTripDecimals) {
    // Plain digits still appear at about 1.2e-6 and just below 1e21, while 1e-7 and 1e21 take an
    // exponent. Doubles near 123456789012345678 are 16 apart, and the nearest one ends in 680. The
    // 64-bit limits must be written as integers, since a double cannot hold the unsigned maximum
    // exactly. Negative zero loses its sign.
    struct Case {
        Json value;
        std::string text;
    } cases[] = {
        {Json(1700000000000.0), "1700000000000"},
        {Json(1700000000000.9765625), "1700000000000.9766"},  // shortest that reads back exactly
        {Json(0.1), "0.1"},
        {Json(-1.25), "-1.25"},
        {Json(0.0), "0"},
        {Json(-0.0), "0"},
        {Json(1e21), "1e+21"},
        {Json(1e-7), "1e-07"},
        {Json(123456789012345678.0), "123456789012345680"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(65535), "65535"},
        // The longest forms, which the writer's fixed buffer must hold.
        {Json(-1.2345678901234567e-308), "-1.2345678901234567e-308"},
        {Json(-1.2345678901234567e-6), "-0.0000012345678901234567"},
        {Json(-9.999999999999999e20), "-999999999999999868928"},  // whole: the exact value
        {Json(5e-324), "5e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(SyncCoding::encode(c.value), c.text) << c.text;
}

TEST(SyncCodingWriter, DatesAreMillisecondsThatReadBackToTheSameDouble) {
    const double seconds[] = {0, 1700000000, 1700000000.5, 1700000000.123456789, 1712345678.987654321, -86400.001,
                              4102444800.000001};
    for (double s : seconds) {
        Timestamp date = Timestamp::fromSeconds(s);
        std::string text = SyncCoding::encode(SyncCoding::encodeDate(date));
        double written = 0;
        // from_chars ignores the locale and rounds to the nearest double, so the exact comparison
        // below fails if the text dropped a digit that mattered.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), written);
        ASSERT_EQ(ec, std::errc()) << text;
        EXPECT_EQ(written, date.millisecondsSince1970()) << text << " is not the shortest exact form";
        double ms = date.millisecondsSince1970();
        // A whole number of milliseconds must have no decimal point, and a fractional one must not
        // end in a padding zero.
        if (std::trunc(ms) == ms) {
            EXPECT_EQ(text.find('.'), std::string::npos) << "a whole value has no fraction: " << text;
        } else {
            EXPECT_NE(text.back(), '0') << text;
        }
        // Going from seconds to milliseconds and back can round, so this comparison allows a few
        // units in the last place, unlike the exact one on milliseconds.
        EXPECT_DOUBLE_EQ(SyncCoding::decodeDate(SyncCoding::decode(text), "date").secondsSince1970, s) << text;
    }
    EXPECT_EQ(SyncCoding::encode(SyncCoding::encodeDate(Timestamp::fromSeconds(1700000000))), "1700000000000");
    EXPECT_EQ(SyncCoding::decodeDate(Json(1500), "d"), Timestamp::fromSeconds(1.5));
    // The JSON library stores signed and unsigned integers as different types, so both are tried.
    // 1500 ms is 1.5 s.
    EXPECT_EQ(SyncCoding::decodeDate(Json(1500u), "d"), Timestamp::fromSeconds(1.5)) << "integers are dates too";
    EXPECT_THROW(SyncCoding::decodeDate(Json("1500"), "d"), DecodingError);
}

TEST(SyncCodingWriter, StringEscapes) {
    // Control characters below 0x20 are escaped, with a short form where JSON has one, but 0x7F
    // passes through as it is. The explicit length on the NUL case keeps the string from ending at
    // the zero byte. In the malformed cases each byte counts separately: the cut-off pair E2 82
    // gives two replacements, where decodeUtf8Lenient gives one.
    struct Case {
        std::string raw;
        std::string written;
    } cases[] = {
        {"http://localhost:3000/a", "\"http:\\/\\/localhost:3000\\/a\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\""},
        {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001f\x7F\""},
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
        {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x9A\x80", "\"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x9A\x80\""},
        // Bytes that are not UTF-8 (process names can hold any bytes): each bad
        // byte becomes U+FFFD, the rest is kept.
        {"a\xC3(b", "\"a\xEF\xBF\xBD(b\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                   // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                   // surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
        {"end\xE2\x82", "\"end\xEF\xBF\xBD\xEF\xBF\xBD\""},                             // cut short
    };
    for (const auto& c : cases) {
        std::string written = SyncCoding::encode(Json(c.raw));
        EXPECT_EQ(written, c.written) << c.raw;
        EXPECT_NO_THROW(SyncCoding::decode(written)) << "the output is always valid JSON: " << written;
    }
    Json keyed = Json::object();
    keyed["a/b"] = "c/d";
    EXPECT_EQ(SyncCoding::encode(keyed), "{\"a\\/b\":\"c\\/d\"}") << "keys are escaped too";
    // Slash escaping is an option of the underlying writer; SyncCoding::encode has it on.
    EXPECT_EQ(json::writeSorted(keyed, {.escapeSlashes = false}), "{\"a/b\":\"c/d\"}");
}

TEST(SyncCodingWriter, BytesAreBase64AndNonFiniteNumbersFail) {
    // Chosen to reach both special base64 characters: FB FF BF splits into the values 62, 63, 62,
    // 63, which is +/+/, and the single 00 left over becomes AA==. The slashes are then escaped
    // like those in other strings.
    std::vector<std::uint8_t> bytes{0xFB, 0xFF, 0xBF, 0x00};
    Json object = Json::object();
    object["payload"] = SyncCoding::encodeBytes(bytes);
    object["empty"] = SyncCoding::encodeBytes({});
    EXPECT_EQ(SyncCoding::encode(object), "{\"empty\":\"\",\"payload\":\"+\\/+\\/AA==\"}");
    Json decoded = SyncCoding::decode(SyncCoding::encode(object));
    EXPECT_EQ(SyncCoding::decodeBytes(decoded["payload"], "payload"), bytes);
    EXPECT_TRUE(SyncCoding::decodeBytes(decoded["empty"], "empty").empty());
    // Z and h carry 12 bits but encode one byte, and the 4 bits left over are not zero. Only Zg==
    // is the proper form of that byte.
    EXPECT_THROW(SyncCoding::decodeBytes(Json("Zh=="), "payload"), DecodingError);
    EXPECT_THROW(SyncCoding::decodeBytes(Json(12), "payload"), DecodingError);

    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Json date = Json::object();
        // Building the date value must not throw, as this is outside the try block. The failure
        // comes from encode, since JSON has no form for NaN or infinity.
        date["sentAt"] = SyncCoding::encodeDate(Timestamp::fromSeconds(bad));
        try {
            SyncCoding::encode(Json::array({date}));
            ADD_FAILURE() << "a non-finite date was written";
        } catch (const json::EncodingError& error) {
            // The error names the nearest key even though the object sits inside an array.
            EXPECT_EQ(error.key(), "sentAt");
        }
    }
}

TEST(SyncCodingReader, AcceptsEitherSlashFormAndRejectsWhatIsNotJson) {
    EXPECT_EQ(SyncCoding::decode("{\"u\":\"http:\\/\\/x\"}")["u"], "http://x");
    EXPECT_EQ(SyncCoding::decode("{\"u\":\"http://x\"}")["u"], "http://x");
    // Covers empty and cut-off input, a trailing comma, single quotes, bad UTF-8 inside a string,
    // a second value after the first, and NaN. Bad UTF-8 is an error here, while the writer
    // replaces it.
    const char* rejected[] = {"", "{", "{\"a\":1,}", "{'a':1}", "{\"a\":\"\xC3(\"}", "[1] [2]", "NaN"};
    for (const char* text : rejected) {
        try {
            SyncCoding::decode(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << text;
        }
    }
}

TEST(SyncCodingSigningInput, DomainZeroBytePayload) {
    std::vector<std::uint8_t> payload{0x7B, 0x7D};
    auto input = SyncCoding::signingInput("lanternfig.command.v1", payload);
    // 21 bytes of domain, one zero byte and 2 bytes of payload. As long as a domain holds no zero
    // byte, the separator shows where it ends, so different pairs of domain and payload cannot
    // give the same input.
    ASSERT_EQ(input.size(), 24u);
    EXPECT_EQ(std::string(input.begin(), input.begin() + 21), "lanternfig.command.v1");
    EXPECT_EQ(input[21], 0);
    EXPECT_EQ(input[22], 0x7B);
    EXPECT_EQ(input[23], 0x7D);
}

}  // namespace
}  // namespace lanternfig
