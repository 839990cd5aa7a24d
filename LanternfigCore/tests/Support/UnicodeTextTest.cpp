#include "Support/UnicodeText.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

constexpr const char* composedE = "caf\u00E9";
constexpr const char* decomposedE = "cafe\u0301";

TEST(UnicodeText, CanonicalEquivalence) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {composedE, decomposedE, true},
        {"node", "node", true},
        {"node", "Node", false},
        {"\u212A", "K", true},  // the Kelvin sign composes to a plain K
        {"e", "\u00E9", false},
        {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode::canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(unicode::nfc(decomposedE), composedE);
}

TEST(UnicodeText, OrderKeyLowercasesAndComposesWithoutLocale) {
    EXPECT_EQ(unicode::caseInsensitiveOrderKey("Vite"), "vite");
    EXPECT_EQ(unicode::caseInsensitiveOrderKey("CAF\u00C9"), unicode::caseInsensitiveOrderKey(decomposedE));
    // Default mapping, not the Turkish one: I lowers to i in every locale.
    EXPECT_EQ(unicode::caseInsensitiveOrderKey("IRB"), "irb");
    // Scalar order, not a collation: "z" (U+007A) before "ö" (U+00F6).
    EXPECT_LT(unicode::caseInsensitiveOrderKey("z"), unicode::caseInsensitiveOrderKey("\u00D6"));
}

TEST(UnicodeText, ContainmentFoldsCaseByLocale) {
    struct Case {
        const char* haystack;
        const char* needle;
        const char* locale;
        bool contains;
    } cases[] = {
        {"Node.js", "node", "en_US", true},
        {"node", "Node.js", "en_US", false},
        {"Vite", "", "en_US", false},
        {"", "", "en_US", false},
        {"STRASSE", "stra\u00DFe", "de_DE", true},
        {"Caf\u00C9 server", decomposedE, "en_US", true},
        {"I", "i", "en_US", true},
        {"I", "i", "tr_TR", false},
        {"I", "\u0131", "tr_TR", true},  // dotless i
        {"\u0130", "i", "tr_TR", true},  // capital dotted I
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::containsIgnoringCase(c.haystack, c.needle, c.locale), c.contains)
            << c.haystack << " / " << c.needle << " in " << c.locale;
    }
}

}  // namespace
}  // namespace lanternfig
