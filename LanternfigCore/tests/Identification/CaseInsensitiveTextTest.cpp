/*
 * Pins case-insensitive equality and containment, and the one-pass search for many patterns in one
 * text. The pattern decides how letters compare: an ASCII pattern folds ASCII letters only, one
 * with other characters gets Unicode folding. The plain functions are checked against a table
 * first and then supply the expected answers for the one-pass search.
 */
#include "Identification/CaseInsensitiveText.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

TEST(CaseInsensitiveText, EqualsAndContains) {
    // An empty pattern equals an empty text but is contained in nothing, not even in an empty
    // text.
    struct Case {
        std::string text;
        std::string pattern;
        bool equals;
        bool contains;
    } cases[] = {
        {"Node", "node", true, true},
        {"nodemon", "node", false, true},
        {"NEXT-SERVER (v14)", "next-server", false, true},
        {"x", "", false, false},
        {"", "", true, false},
        {"short", "longer than the text", false, false},
        {"CAFÉ", "café", true, true},                       // Unicode folding for a non-ASCII pattern
        {"Stra\xC3\x9F" "e", "STRASSE", false, false},      // an ASCII pattern compares ASCII letters only
        {"Stra\xC3\x9F" "e", "stra\xC3\x9F" "e", true, true},
        {"Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaseInsensitiveText::equals(c.text, c.pattern), c.equals) << c.text << " = " << c.pattern;
        EXPECT_EQ(CaseInsensitiveText::contains(c.text, c.pattern), c.contains) << c.text << " ~ " << c.pattern;
    }
}

// The one-pass search over a page must answer exactly as separate searches.
TEST(CaseInsensitiveText, HaystackAgreesWithSeparateSearches) {
    // ab is a prefix of abab, and both occur at overlapping places in ababab, so finding the
    // shorter must not hide the longer.
    const std::vector<std::string> patterns = {
        "/@vite/client", "DEBUG = True", "/_next/", "__sveltekit", "ab", "abab", "z", "tail!", "café", "Ollama is running",
    };
    // In aabab the second a ends a failed attempt and begins the real match.
    const std::string texts[] = {
        "",
        "a",
        "<script src=\"/@VITE/client\"></script> debug = TRUE",
        "ababab and /_NEXT",
        "overlapping aabab then tail!",
        "__svelteki __sveltekit",
        "CAFÉ ollama IS running",
        std::string(70000, 'a') + "/_next/",
    };
    for (const auto& text : texts) {
        const CaseInsensitiveText::Haystack haystack(text, patterns);
        for (const auto& pattern : patterns) {
            EXPECT_EQ(haystack.contains(pattern), CaseInsensitiveText::contains(text, pattern))
                << text.substr(0, 60) << " ~ " << pattern;
        }
        // This phrase was not given to the constructor, yet the answer must equal that of a plain
        // search.
        EXPECT_EQ(haystack.contains("not expected"), CaseInsensitiveText::contains(text, "not expected"));
    }
    EXPECT_TRUE(CaseInsensitiveText::Haystack("ababab", patterns).contains("abab"));
    EXPECT_FALSE(CaseInsensitiveText::Haystack("/_next", patterns).contains("/_next/"));
}

}  // namespace
}  // namespace lanternfig
