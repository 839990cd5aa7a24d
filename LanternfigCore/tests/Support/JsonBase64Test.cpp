#include "Support/JsonBase64.h"

#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Support/Base64.h"

namespace lanternfig {
namespace {

using Bytes = std::vector<std::uint8_t>;
using JsonBase64::Instructions;

// Every set of instructions this processor has: each must give the same
// results. The others cannot run here, and are named in the output.
std::vector<Instructions> instructionSets() {
    std::vector<Instructions> sets;
    for (Instructions set : {Instructions::scalar, Instructions::ssse3, Instructions::avx2, Instructions::avx512}) {
        if (set <= JsonBase64::bestInstructions()) {
            sets.push_back(set);
        } else {
            static bool told = false;
            if (!told) std::cout << "not tested here: " << nameOf(set) << " and up (this processor lacks them)\n";
            told = true;
        }
    }
    return sets;
}

// What the general JSON writer makes of Base64::encode: every "/" as "\/".
std::string generalSpelling(const Bytes& bytes) {
    std::string text;
    for (char c : Base64::encode(bytes)) {
        if (c == '/') text += '\\';
        text += c;
    }
    return text;
}

// Read from a buffer of the text's exact size, where AddressSanitizer sees
// a read past its end.
std::optional<JsonBase64::Decoded> readExactly(const std::string& text, Instructions set) {
    const std::vector<char> exact(text.begin(), text.end());
    return JsonBase64::decodeUntilQuote(std::string_view(exact.data(), exact.size()), set);
}

std::string encoded(const Bytes& bytes, Instructions set) {
    std::string text(JsonBase64::maxEncodedSize(bytes.size()), '\0');
    text.resize(static_cast<std::size_t>(JsonBase64::encode(bytes, text.data(), set) - text.data()));
    return text;
}

TEST(JsonBase64, WritesTheGeneralWritersCharactersAndReadsThemBack) {
    // Lengths around every block size the coders take at once, around the
    // share of text the reader stages at a time (plain and all "\/"), and a
    // tunnel frame's; bytes whose sextets are all "/", none, or a random mix.
    std::mt19937 random(35);
    const std::function<std::uint8_t(std::size_t)> fills[] = {
        [&](std::size_t) { return static_cast<std::uint8_t>(random()); },
        [](std::size_t) { return std::uint8_t{0xFF}; },
        [](std::size_t) { return std::uint8_t{0x00}; },
        [](std::size_t at) { return static_cast<std::uint8_t>(at * 7); },
    };
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
    for (std::size_t n = 3040; n <= 3110; ++n) lengths.push_back(n);
    for (std::size_t n : {255, 256, 257, 32768 + 28, 32797 + 28}) lengths.push_back(n);
    for (Instructions set : instructionSets()) {
        for (const auto& fill : fills) {
            for (std::size_t length : lengths) {
                Bytes bytes(length);
                for (std::size_t i = 0; i < length; ++i) bytes[i] = fill(i);
                const std::string text = encoded(bytes, set);
                ASSERT_EQ(text, generalSpelling(bytes)) << nameOf(set) << ", " << length;
                ASSERT_LE(text.size(), JsonBase64::maxEncodedSize(length));
                // What follows the closing quote is not read.
                auto back = readExactly(text + "\",\"from\":\"x\"}", set);
                ASSERT_TRUE(back) << nameOf(set) << ", " << length;
                EXPECT_EQ(back->bytes, bytes) << nameOf(set) << ", " << length;
                EXPECT_EQ(back->length, text.size()) << nameOf(set) << ", " << length;
            }
        }
    }
}

TEST(JsonBase64, TheThreadsBufferGivesTheSameCharactersAsItsRoomGrowsAndIsGivenBack) {
    // Small, a tunnel frame's body, past the room the thread keeps for good,
    // then small again once that room is given back.
    std::mt19937 random(36);
    for (std::size_t length : {0, 1, 32768 + 28, 1 << 20, 5, 32768 + 28}) {
        Bytes bytes(length);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        EXPECT_EQ(JsonBase64::encodeToBuffer(bytes), generalSpelling(bytes)) << length;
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
    for (Instructions set : instructionSets()) {
        for (const std::string& text : {plain, mixed}) {
            auto back = readExactly(text + "\"", set);
            ASSERT_TRUE(back) << nameOf(set);
            EXPECT_EQ(back->bytes, bytes) << nameOf(set);
            EXPECT_EQ(back->length, text.size()) << nameOf(set);
        }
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
    for (Instructions set : instructionSets()) {
        for (std::string text : rejected) {
            EXPECT_FALSE(readExactly(text, set)) << nameOf(set) << ": " << text;
            EXPECT_FALSE(readExactly(run + text, set)) << nameOf(set) << ": " << text;
            if (text.back() == '"') text.pop_back();
            EXPECT_FALSE(readExactly(run + text + run + "\"", set)) << nameOf(set) << ": " << text;
        }
        EXPECT_FALSE(readExactly(run, set)) << nameOf(set) << ": no closing quote";
        auto empty = readExactly("\"", set);
        ASSERT_TRUE(empty) << nameOf(set);
        EXPECT_TRUE(empty->bytes.empty());
        EXPECT_EQ(empty->length, 0u);
    }
}

TEST(JsonBase64, ReadsTextsLongerThanItTakesInAtOnce) {
    // The reader stages a few KiB of text at a time: texts that end around
    // the first and second of those ends, with escapes at the start that put
    // the staged characters off the blocks' boundaries, so that the last
    // block read at once may reach past the stage and the text's last
    // characters are read one by one after it.
    for (Instructions set : instructionSets()) {
        for (std::size_t escapes : {0, 1, 2, 3, 5}) {
            for (std::size_t from : {4000, 8100}) {
                for (std::size_t length = from; length < from + 320; length += 4) {
                    const std::string plain = std::string(escapes, '/') + std::string(length - escapes, 'B');
                    std::string text;
                    for (std::size_t i = 0; i < escapes; ++i) text += "\\/";
                    text += plain.substr(escapes) + "\",\"from\":\"x\"}";
                    auto back = readExactly(text, set);
                    ASSERT_TRUE(back) << nameOf(set) << ", " << escapes << " escapes, " << length;
                    EXPECT_EQ(back->bytes, Base64::decode(plain)) << nameOf(set) << ", " << escapes << " escapes, " << length;
                    EXPECT_EQ(back->length, length + escapes) << nameOf(set) << ", " << length;
                }
            }
        }
    }
}

TEST(JsonBase64, ReadsEscapesAndTheQuoteWhereverTheyFallInABlock) {
    // Each edge at every place of the blocks the readers take at once and
    // across their ends, inside a run of "B"s made up to whole groups; once
    // as the text's end and twice with more text after the quote, where the
    // blocks reach past it (escapes there are not the body's).
    struct Edge {
        const char* what;
        std::string written;
        std::optional<std::string> reads;  // nothing: the text is refused
    };
    const Edge edges[] = {
        {"an escaped slash", "\\/", "/"},
        {"a slash", "/", "/"},
        {"an escaped backslash", "\\\\", std::nullopt},
        {"another escape of a slash", "\\u002F", std::nullopt},
        {"a backslash before a letter", "\\B", std::nullopt},
        {"an escaped quote (a backslash just before the quote)", "\\\"BBBB", std::nullopt},
    };
    const std::string afters[] = {"", R"(,"from":"x"})" + std::string(100, 'x'), R"(\u00e9\\\",)" + std::string(100, 'x')};
    for (Instructions set : instructionSets()) {
        for (std::size_t at = 0; at < 160; ++at) {
            const std::string run(at, 'B');
            for (const std::string& after : afters) {
                for (const Edge& edge : edges) {
                    const std::string rest((4 - (at + 1) % 4) % 4, 'B');
                    const std::string text = run + edge.written + rest + "\"";
                    auto back = readExactly(text + after, set);
                    if (!edge.reads) {
                        EXPECT_FALSE(back) << nameOf(set) << ": " << edge.what << " at " << at;
                        continue;
                    }
                    ASSERT_TRUE(back) << nameOf(set) << ": " << edge.what << " at " << at;
                    EXPECT_EQ(back->bytes, Base64::decode(run + *edge.reads + rest)) << nameOf(set) << ", " << at;
                    EXPECT_EQ(back->length, text.size() - 1) << nameOf(set) << ": " << edge.what << " at " << at;
                }
                // The quote itself: whole groups only.
                auto closed = readExactly(run + "\"" + after, set);
                EXPECT_EQ(closed.has_value(), at % 4 == 0) << nameOf(set) << ": the quote at " << at;
                if (closed) {
                    EXPECT_EQ(closed->length, at);
                }
            }
            // Texts that end with no quote, some inside an escape.
            for (const char* cut : {"", "\\", "\\/", "BBBB\\"}) {
                EXPECT_FALSE(readExactly(run + cut, set)) << nameOf(set) << ": " << at << " and " << cut;
            }
        }
    }
}

}  // namespace
}  // namespace lanternfig
