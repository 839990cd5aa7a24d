/*
 * Pins down how text from outside is made fit to show: cut to a byte limit without splitting
 * characters, wrapped in a Unicode isolate, or reduced to one line. Each operation is checked
 * separately with tables of input and exact expected output, and the lenient UTF-8 decoder serves
 * as an independent check on the cut text.
 */
#include "Support/OutsideText.h"

#include <gtest/gtest.h>

#include "Support/Utf8.h"

namespace lanternfig {
namespace {

std::string times(const std::string& text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

TEST(OutsideText, BoundedKeepsWholeCharactersWithinTheLimit) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes, one character
    // The expected counts follow from the 1024-byte limit. A letter with its mark takes 3 bytes,
    // so 341 fit (1023). The family takes 18, so 56 fit (1008) and a 57th would reach 1026. Z with
    // 511 two-byte marks is 1023 bytes.
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"short text unchanged", "Vite App", "Vite App"},
        {"exactly the limit", std::string(1024, 'a'), std::string(1024, 'a')},
        {"ASCII cut at the limit", std::string(5000, 'a'), std::string(1024, 'a')},
        {"two-byte letters: 512 fit", times("\xC3\xA9", 600), times("\xC3\xA9", 512)},
        {"a letter and its mark stay together", times("e\xCC\x81", 400), times("e\xCC\x81", 341)},
        {"joined emoji are one character", times(family, 60), times(family, 56)},
        {"one letter under 30,000 marks is cut between code points", "Z" + times("\xCC\x81", 30000),
         "Z" + times("\xCC\x81", 511)},
        {"an oversized first character then more", "Z" + times("\xCC\x81", 600) + "tail",
         "Z" + times("\xCC\x81", 511)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bounded = OutsideText::bounded(c.text);
        EXPECT_EQ(bounded, c.expected);
        EXPECT_LE(bounded.size(), OutsideText::byteLimit);
        // The lenient decoder replaces malformed bytes, so unchanged output shows that no sequence
        // was cut in the middle.
        EXPECT_EQ(decodeUtf8Lenient(bounded), bounded) << "still UTF-8";
    }
    // The accented letter takes bytes 4 and 5, so a limit of 4 drops it whole.
    EXPECT_EQ(OutsideText::bounded("abc\xC3\xA9", 4), "abc");
}

TEST(OutsideText, InvisibleControlsAndIsolates) {
    for (char32_t c : {U'\x00', U'\x1b', U'\x7f', U'\x85', U'\x9b', U'\u00ad', U'\u061c', U'\u200b', U'\u200c',
                       U'\u200d', U'\u200e', U'\u200f', U'\u202a', U'\u202b', U'\u202c', U'\u202d', U'\u202e',
                       U'\u2060', U'\u2066', U'\u2067', U'\u2068', U'\u2069', U'\ufeff', U'\U000e0041'}) {
        EXPECT_TRUE(OutsideText::isInvisibleControl(c)) << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : {U' ', U'a', U'\u00e9', U'\u0301', U'\u05d0', U'\u0627', U'\u4e2d', U'\U0001f600'}) {
        EXPECT_FALSE(OutsideText::isInvisibleControl(c)) << std::hex << static_cast<unsigned>(c);
    }

    // Its own controls go, so a stray pop cannot close the isolate early.
    EXPECT_EQ(OutsideText::isolated("abc"), "\u2068abc\u2069");
    EXPECT_EQ(OutsideText::isolated("\u202egnp.exe\u2069\u2066x\u202c"), "\u2068gnp.exex\u2069");
    // The right-to-left mark U+200F stays, although isInvisibleControl is true for it: isolated
    // removes fewer characters than that test matches.
    EXPECT_EQ(OutsideText::isolated("\u05e9\u05dc\u05d5\u05dd\u200f"), "\u2068\u05e9\u05dc\u05d5\u05dd\u200f\u2069");
}

TEST(OutsideText, OneLineLeavesNoBreakAndNoControl) {
    // Each offending character gets its own U+FFFD, so a carriage return with a line feed yields
    // two. The line and paragraph separators U+2028 and U+2029 count as breaks, and an invalid
    // byte is replaced too.
    struct Case {
        std::string_view text;
        std::string expected;
    } cases[] = {
        {"node", "node"},
        {"node\nterminated: fake :1 (pid 1)", "node\uFFFDterminated: fake :1 (pid 1)"},
        {"a\r\nb\u2028c\u2029", "a\uFFFD\uFFFDb\uFFFDc\uFFFD"},
        {"\u202egnp.exe", "\uFFFDgnp.exe"},
        {"caf\xC3\xA9 \xFF", "caf\u00e9 \uFFFD"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(OutsideText::oneLine(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace lanternfig
