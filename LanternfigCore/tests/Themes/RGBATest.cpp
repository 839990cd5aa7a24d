#include "Themes/RGBA.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

namespace lanternfig {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

RGBA grey(int byte) { return RGBA(byte / 255.0, byte / 255.0, byte / 255.0, 1); }

TEST(RGBA, ParsesOnlySixOrEightHexDigits) {
    const RGBA navy(0x14 / 255.0, 0x16 / 255.0, 0x3A / 255.0, 1);
    struct Case {
        const char* text;
        std::optional<RGBA> expected;
    } cases[] = {
        {"#14163A", navy},
        {"14163a", navy},
        {" \t#14163A\t  ", navy},
        {"#14163A80", RGBA(0x14 / 255.0, 0x16 / 255.0, 0x3A / 255.0, 128 / 255.0)},
        {"00000000", RGBA(0, 0, 0, 0)},
        {"#ffffff", RGBA(1, 1, 1, 1)},
        // The integer parser takes one sign as part of the six characters.
        {"+12345", RGBA(0x01 / 255.0, 0x23 / 255.0, 0x45 / 255.0, 1)},
        {"#+1234567", RGBA(0x01 / 255.0, 0x23 / 255.0, 0x45 / 255.0, 0x67 / 255.0)},
        {"-00000", RGBA(0, 0, 0, 1)},
        {"-12345", std::nullopt},
        {"+-1234", std::nullopt},
        {"++1234", std::nullopt},
        {"0x1234", std::nullopt},
        {"##123456", std::nullopt},
        {"#14163A\n", std::nullopt},  // line breaks are not trimmed
        {"\n#14163A", std::nullopt},
        {"#123", std::nullopt},
        {"#1234567", std::nullopt},
        {"#123456789", std::nullopt},
        {"#12G456", std::nullopt},
        {"#12 456", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"\xC2\xA0#14163A", std::nullopt},  // only spaces and tabs are trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(RGBA::fromHex(c.text), c.expected) << '"' << c.text << '"';
}

TEST(RGBA, WritesUpperCaseBytesAndAlphaOnlyBelowOpaque) {
    struct Case {
        RGBA colour;
        const char* hex;
    } cases[] = {
        {RGBA(1, 1, 1, 1), "#FFFFFF"},
        {RGBA(1, 1, 1, 0.999), "#FFFFFF"},
        {RGBA(1, 1, 1, 0.9989), "#FFFFFFFF"},
        {RGBA(1, 1, 1, 0.5), "#FFFFFF80"},  // 127.5 rounds away from zero
        {RGBA(-0.2, 1.3, 0.5, 1), "#00FF80"},
        {RGBA(nan, 0.0039, 0.6, 0), "#00019900"},
        {RGBA(0x14 / 255.0, 0x16 / 255.0, 0x3A / 255.0, 1), "#14163A"},
        {RGBA(0.1, 0.2, 0.3, 1.7), "#1A334D"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.colour.hex(), c.hex);

    for (const char* text : {"#12ABEF", "#00000000", "#FFFFFFFE", "#0A0B0C80"}) {
        auto parsed = RGBA::fromHex(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->hex(), text);
    }
}

TEST(RGBA, MixesCompositesAndKeepsValuesUnclamped) {
    const RGBA a(0.2, 0.4, 0.6, 1);
    const RGBA b(1, 0, 0.5, 0);
    EXPECT_EQ(a.mixed(b, 0), a);
    EXPECT_EQ(a.mixed(b, 1), b);
    const RGBA beyond = a.mixed(b, 2);
    EXPECT_DOUBLE_EQ(beyond.r, 1.8);
    EXPECT_DOUBLE_EQ(beyond.g, -0.4);
    EXPECT_DOUBLE_EQ(beyond.a, -1);
    EXPECT_EQ(a.withAlpha(0.3), RGBA(0.2, 0.4, 0.6, 0.3));

    const RGBA composite = RGBA(1, 0, 0, 0.25).over(RGBA(0, 0, 1, 0));
    EXPECT_EQ(composite, RGBA(0.25, 0, 0.75, 1));  // the background's alpha plays no part
    EXPECT_EQ(RGBA(0.3, 0.3, 0.3, 0).over(a), RGBA(0.2, 0.4, 0.6, 1));
}

TEST(RGBA, LuminanceAndContrastFollowWcag2) {
    const RGBA black(0, 0, 0, 1);
    const RGBA white(1, 1, 1, 1);
    EXPECT_DOUBLE_EQ(white.luminance(), 1);
    EXPECT_EQ(black.luminance(), 0);
    // 0.03928 is still on the linear side of the curve.
    EXPECT_DOUBLE_EQ(RGBA(0.03928, 0.03928, 0.03928, 1).luminance(), 0.03928 / 12.92);
    EXPECT_DOUBLE_EQ(RGBA(0.04, 0, 0, 1).luminance(), 0.2126 * std::pow(0.095 / 1.055, 2.4));
    EXPECT_DOUBLE_EQ(RGBA(1, 0, 0, 0).luminance(), 0.2126);  // alpha ignored

    EXPECT_DOUBLE_EQ(black.contrast(white), 21);
    EXPECT_DOUBLE_EQ(white.contrast(black), 21);
    EXPECT_DOUBLE_EQ(white.withAlpha(0).contrast(black), 1);
    EXPECT_DOUBLE_EQ(grey(119).contrast(grey(119)), 1);
    // Half-transparent white over black composites to mid grey.
    EXPECT_DOUBLE_EQ(white.withAlpha(0.5).contrast(black), (RGBA(0.5, 0.5, 0.5, 1).luminance() + 0.05) / 0.05);
}

// A background whose luminance is exactly `target`, reached by nudging the
// blue channel, whose weight is small enough to step below one ulp.
RGBA backgroundWithLuminance(double target) {
    double g = 1.055 * std::pow(target, 1 / 2.4) - 0.055;
    RGBA c(g, g, g, 1);
    while (c.luminance() >= target) c.b = std::nextafter(c.b, 0.0);
    while (c.luminance() < target) c.b = std::nextafter(c.b, 1.0);
    return c;
}

TEST(RGBA, EnsuringContrastEdgeCases) {
    const RGBA white(1, 1, 1, 1);
    const RGBA black(0, 0, 0, 1);

    // Already passing, or no backgrounds at all: only snapped.
    EXPECT_EQ(RGBA(0.5, 0.5, 0.5, 0.7).ensuringContrast(1, std::vector{black}), RGBA(128 / 255.0, 128 / 255.0,
                                                                                         128 / 255.0, 0.7));
    EXPECT_EQ(RGBA(0.5, -1, 2, 1).ensuringContrast(21, {}), RGBA(128 / 255.0, 0, 1, 1));

    // Unreachable: the search ends at pure white or black, alpha untouched.
    EXPECT_EQ(grey(128).withAlpha(0.8).ensuringContrast(21, std::vector{grey(128)}), RGBA(1, 1, 1, 0.8));
    EXPECT_EQ(grey(200).ensuringContrast(21, std::vector{grey(200)}), black);

    // Equal contrast passes: black on white reaches exactly 21.
    EXPECT_EQ(black.ensuringContrast(21, std::vector{white}), black);

    // The direction flips at a brightest background luminance of exactly 0.4.
    const RGBA atBoundary = backgroundWithLuminance(0.4);
    ASSERT_EQ(atBoundary.luminance(), 0.4);
    RGBA belowBoundary = atBoundary;
    belowBoundary.b = std::nextafter(belowBoundary.b, 0.0);
    ASSERT_LT(belowBoundary.luminance(), 0.4);
    const RGBA self = grey(170);
    EXPECT_LT(self.ensuringContrast(3, std::vector{atBoundary}).r, self.r);
    EXPECT_GT(self.ensuringContrast(3, std::vector{belowBoundary}).r, self.r);
    // The brightest background decides, wherever it stands in the list.
    EXPECT_LT(self.ensuringContrast(3, std::vector{black, atBoundary}).r, self.r);
}

TEST(RGBA, EnsuringContrastFindsTheNearestPassingStep) {
    // For greys every step toward the target raises the contrast, so the
    // result must be the first byte value, counted from self, that passes.
    struct Case {
        int self;
        int background;
        double minimum;
    } cases[] = {
        {40, 20, 4.5}, {90, 30, 7}, {128, 0, 12}, {10, 60, 3},       // toward white
        {230, 250, 4.5}, {200, 255, 7}, {180, 170, 2}, {120, 255, 9},  // toward black
    };
    for (const auto& c : cases) {
        const RGBA background = grey(c.background);
        const bool towardWhite = background.luminance() < 0.4;
        std::optional<int> expected;
        for (int step = 0; step <= 255 && !expected; ++step) {
            int byte = towardWhite ? c.self + step : c.self - step;
            if (byte < 0 || byte > 255) break;
            if (grey(byte).contrast(background) >= c.minimum) expected = byte;
        }
        ASSERT_TRUE(expected) << c.self << " on " << c.background;
        const RGBA result = grey(c.self).ensuringContrast(c.minimum, std::vector{background});
        EXPECT_EQ(result, grey(*expected)) << c.self << " on " << c.background << " to " << c.minimum;
    }

    // Several backgrounds: every one must reach the minimum.
    const std::vector<RGBA> backgrounds{grey(10), grey(60), RGBA(0.3, 0.05, 0.05, 1)};
    const RGBA result = RGBA(0.4, 0.4, 0.9, 0.9).ensuringContrast(7, backgrounds);
    for (const RGBA& background : backgrounds) EXPECT_GE(result.contrast(background), 7);
    EXPECT_EQ(result.a, 0.9);
    EXPECT_EQ(RGBA::fromHex(result.hex().substr(0, 7))->withAlpha(0.9), result);  // on 8-bit steps
}

TEST(RGBA, OklchMatchesKnownColours) {
    struct Case {
        double l, c, h;
        RGBA expected;
    } cases[] = {
        {0, 0, 0, RGBA(0, 0, 0, 1)},
        {1, 0, 123, RGBA(1, 1, 1, 1)},
        // Published OKLCH coordinates of the sRGB primaries and secondaries.
        {0.627955, 0.257683, 29.2339, RGBA(1, 0, 0, 1)},
        {0.866440, 0.294827, 142.4953, RGBA(0, 1, 0, 1)},
        {0.452014, 0.313214, 264.0520, RGBA(0, 0, 1, 1)},
        {0.905399, 0.154577, 194.7690, RGBA(0, 1, 1, 1)},
        {0.967983, 0.211006, 109.7692, RGBA(1, 1, 0, 1)},
    };
    for (const auto& c : cases) {
        const RGBA got = oklch(c.l, c.c, c.h);
        EXPECT_NEAR(got.r, c.expected.r, 2e-4) << c.l << ' ' << c.c << ' ' << c.h;
        EXPECT_NEAR(got.g, c.expected.g, 2e-4) << c.l << ' ' << c.c << ' ' << c.h;
        EXPECT_NEAR(got.b, c.expected.b, 2e-4) << c.l << ' ' << c.c << ' ' << c.h;
        EXPECT_EQ(got.a, 1);
    }

    // Out of gamut clips channel by channel, and a hue turns through 360.
    const RGBA vivid = oklch(0.7, 0.5, 30);
    EXPECT_NEAR(vivid.r, 1, 1e-12);
    EXPECT_EQ(vivid.b, 0);
    const RGBA turned = oklch(0.7, 0.1, 30 + 360);
    const RGBA plain = oklch(0.7, 0.1, 30);
    EXPECT_NEAR(turned.r, plain.r, 1e-12);
    EXPECT_NEAR(turned.b, plain.b, 1e-12);
    const RGBA undefinedHue = oklch(0.5, 0.1, nan);
    EXPECT_EQ(undefinedHue, RGBA(0, 0, 0, 1));  // not-a-number channels become 0
}

TEST(RGBA, EqualColoursHashAlike) {
    std::unordered_set<RGBA> set{RGBA(0, 0, 0, 1), RGBA(0.0, -0.0, 0, 1), RGBA(0, 0, 0, 0.5)};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_NE(RGBA(1, 0, 0, 1), RGBA(0, 1, 0, 1));
}

}  // namespace
}  // namespace lanternfig
