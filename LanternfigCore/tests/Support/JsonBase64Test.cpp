#include "Support/JsonBase64.h"

#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Support/Base64.h"

namespace lanternfig {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the general JSON writer makes of Base64::encode: every "/" as "\/".
std::string generalSpelling(const Bytes& bytes) {
    std::string text;
    for (char c : Base64::encode(bytes)) {
        if (c == '/') text += '\\';
        text += c;
    }
    return text;
}

std::string encoded(const Bytes& bytes) {
    std::string text(JsonBase64::maxEncodedSize(bytes.size()), '\0');
    text.resize(static_cast<std::size_t>(JsonBase64::encode(bytes, text.data()) - text.data()));
    return text;
}

TEST(JsonBase64, WritesTheGeneralWritersCharactersAndReadsThemBack) {
    // Lengths around every block size the coder takes at once, and a tunnel
    // frame's; bytes whose sextets are all "/", none, or a random mix.
    std::mt19937 random(35);
    const std::function<std::uint8_t(std::size_t)> fills[] = {
        [&](std::size_t) { return static_cast<std::uint8_t>(random()); },
        [](std::size_t) { return std::uint8_t{0xFF}; },
        [](std::size_t) { return std::uint8_t{0x00}; },
        [](std::size_t at) { return static_cast<std::uint8_t>(at * 7); },
    };
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
    for (std::size_t n : {255, 256, 257, 4095, 32768 + 28, 32797 + 28}) lengths.push_back(n);
    for (const auto& fill : fills) {
        for (std::size_t length : lengths) {
            Bytes bytes(length);
            for (std::size_t i = 0; i < length; ++i) bytes[i] = fill(i);
            const std::string text = encoded(bytes);
            ASSERT_EQ(text, generalSpelling(bytes)) << length;
            ASSERT_LE(text.size(), JsonBase64::maxEncodedSize(length));
            // What follows the closing quote is not read.
            auto back = JsonBase64::decodeUntilQuote(text + "\",\"from\":\"x\"}");
            ASSERT_TRUE(back) << length;
            EXPECT_EQ(back->bytes, bytes) << length;
            EXPECT_EQ(back->length, text.size()) << length;
        }
    }
}

TEST(JsonBase64, ReadsSlashesEitherWay) {
    std::mt19937 random(9);
    Bytes bytes(3000);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() | 0x3F);  // a "/" in most groups
    const std::string plain = Base64::encode(bytes);
    std::string mixed;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == '/' && i % 3 == 0) mixed += '\\';
        mixed += plain[i];
    }
    for (const std::string& text : {plain, mixed}) {
        auto back = JsonBase64::decodeUntilQuote(text + "\"");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->bytes, bytes);
        EXPECT_EQ(back->length, text.size());
    }
}

TEST(JsonBase64, LeavesEverythingButTheCanonicalFormToTheGeneralReader) {
    const std::string rejected[] = {
        "AA\\u0041=\"",    // another escape
        "AAA\\\"A\"",      // an escaped quote
        "AA\\",            // an escape cut off
        "AAA\"",           // not a multiple of four
        "AA\"",
        "QR==\"",          // unused bits set: "QQ==" is the one spelling
        "AAB=\"",
        "A===\"",          // too much padding
        "A=AA\"",          // padding inside
        "AA==AAAA\"",      // padding before the end
        "AA=\"",
        "AA==",            // padding, no quote
        "AA A\"",          // whitespace
        "-_AA\"",          // the URL alphabet
        "AA\xC3\xA9\"",    // not ASCII
    };
    // Each alone, behind a long valid run and inside one, where the coder
    // reads many characters at once.
    const std::string run(160, 'B');
    for (std::string text : rejected) {
        EXPECT_FALSE(JsonBase64::decodeUntilQuote(text)) << text;
        EXPECT_FALSE(JsonBase64::decodeUntilQuote(run + text)) << text;
        if (text.back() == '"') text.pop_back();
        EXPECT_FALSE(JsonBase64::decodeUntilQuote(run + text + run + "\"")) << text;
    }
    EXPECT_FALSE(JsonBase64::decodeUntilQuote(run)) << "no closing quote";
    auto empty = JsonBase64::decodeUntilQuote("\"");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bytes.empty());
    EXPECT_EQ(empty->length, 0u);
}

}  // namespace
}  // namespace lanternfig
