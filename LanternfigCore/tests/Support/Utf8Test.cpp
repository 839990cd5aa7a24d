/*
 * Checks that lenient decoding keeps valid UTF-8 unchanged, NUL included, and puts one U+FFFD in
 * place of each malformed piece.
 */
#include "Support/Utf8.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

TEST(Utf8Lenient, ValidTextPassesAndEachBadSubpartBecomesOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    // A piece is the longest run that could still begin a valid character. E2 82 lacks only its
    // last byte, so it gives one replacement. A0 can never follow ED, so ED A0 80 falls into
    // three.
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"ascii", "node server.js", "node server.js"},
        {"two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"NUL is kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"lone continuation byte", "a\x80z", "a" + r + "z"},
        {"Latin-1 byte", "caf\xE9", "caf" + r},
        {"overlong slash", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated at end: one replacement", "ok\xE2\x82", "ok" + r},
        {"truncated before ascii keeps the ascii", "\xF0\x9F\x98z", r + "z"},
        {"invalid lead bytes", "\xFE\xFF", r + r},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeUtf8Lenient(c.bytes), c.expected) << c.what;
}

}  // namespace
}  // namespace lanternfig
