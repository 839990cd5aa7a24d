/*
 * Pins down the theme catalogue: the built-in themes and their order, how a stored identifier
 * turns into a theme, and the custom themes made from a hue. An identifier names a built-in or
 * carries a number after "custom:", and the malformed ones tried here give the default theme. A
 * sweep over the built-ins and 360 whole hues then checks contrast. The last two tests check that
 * text output does not follow the process locale and that threads can share the list, which is
 * handed out by reference.
 */
#include "Themes/Themes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <latch>
#include <locale>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Themes/IconSVG.h"

namespace lanternfig {
namespace {

// An unknown id is recorded as a failure and the default theme is returned, because the function
// has to return a reference to something that outlives the call. ASSERT is no help here, since it
// can only leave a function that returns void.
const Theme& builtin(std::string_view id) {
    for (const Theme& t : Themes::all()) {
        if (t.id == id) return t;
    }
    ADD_FAILURE() << "no built-in theme " << id;
    return Themes::defaultTheme();
}

// The id and the hue are separate arguments because they can differ: "custom:-30" has the colours
// of hue 330.
Theme generatedCustom(std::string id, double hue) {
    return Theme::generated(std::move(id), "Custom", ThemeSeed::fromHue(hue, false));
}

TEST(Themes, BuiltInThemesInDisplayOrder) {
    const std::vector<std::pair<std::string, std::string>> expected{
        {"mycelium", "Mycelium Neon"}, {"forest", "Bioluminescent Forest"}, {"spore-violet", "Spore Violet"},
        {"cyanotype", "Cyanotype"},    {"majesty", "Majesty"},              {"electric-lime", "Electric Lime"},
        {"hot-pink", "Hot Pink"},      {"sky-blue", "Sky Blue"},            {"violet", "Violet"},
        {"teal", "Teal"},              {"magenta", "Magenta"},              {"amber", "Amber"},
        {"mono", "Mono"},
    };
    const auto& all = Themes::all();
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, expected[i].first);
        EXPECT_EQ(all[i].name, expected[i].second);
        EXPECT_EQ(all[i].isLight, all[i].id == "sky-blue") << all[i].id;
    }
    // Addresses are compared, not values: these accessors must refer to elements of the one list.
    // Positions are fixed as well, so a theme inserted before the last one breaks this test.
    EXPECT_EQ(&Themes::defaultTheme(), &all[0]);
    EXPECT_EQ(&Themes::sporeViolet(), &all[2]);
    EXPECT_EQ(&Themes::mono(), &all[12]);

    // Themes 9 to 13 are exactly what a hue gives, under their own names.
    EXPECT_EQ(Themes::teal(), Theme::generated("teal", "Teal", ThemeSeed::fromHue(195, false)));
    EXPECT_EQ(Themes::mono(), Theme::generated("mono", "Mono", ThemeSeed::fromHue(0, true)));
    // The seed is written out because fromHue cannot give it: for 240 it would set 0.07, 240, 40
    // and 0 where this theme has 0.045, 265, 225 and 150, and it leaves the light flag off.
    EXPECT_EQ(Themes::skyBlue(), Theme::generated("sky-blue", "Sky Blue", {240, 0.045, 265, 225, 150, false, true}));
}

TEST(Themes, HandMadeThemesKeepTheirListedColours) {
    // hex gives eight digits for a colour that is not opaque, so the last pair of edge, glow and
    // iconEdge is the alpha: 55 is 85 of 255, about 0.33. The theme is held by reference, so the
    // catalogue's own object is checked and not a copy.
    struct Case {
        const Theme& theme;
        const char *bgTop, *panelBottom, *accent2, *kill, *killInk, *edge, *glow, *iconGill0, *iconEdge;
    } cases[] = {
        {Themes::mycelium(), "#12132A", "#0A0B1F", "#8FFF58", "#FF3854", "#14040A", "#00FFFF55", "#00FFFF77",
         "#06314F", "#00FFFF66"},
        {Themes::forest(), "#0D2A22", "#05130E", "#7CFFD4", "#FF6A3D", "#1A0803", "#B8FF3C50", "#3CFF9A77",
         "#4A2A06", "#B8FF3C66"},
        {Themes::sporeViolet(), "#2A1163", "#12063A", "#FF4FA8", "#FF5C6C", "#200308", "#B58CFF55", "#B01EE099",
         "#4D3B00", "#B58CFF66"},
    };
    for (const auto& c : cases) {
        const Theme& t = c.theme;
        SCOPED_TRACE(t.id);
        EXPECT_EQ(t.bgTop.hex(), c.bgTop);
        EXPECT_EQ(t.panelBottom.hex(), c.panelBottom);
        EXPECT_EQ(t.accent2.hex(), c.accent2);
        EXPECT_EQ(t.kill.hex(), c.kill);  // taken as listed, with no contrast step
        EXPECT_EQ(t.killInk.hex(), c.killInk);
        EXPECT_EQ(t.edge.hex(), c.edge);
        EXPECT_EQ(t.glow.hex(), c.glow);
        EXPECT_EQ(t.icon.gill[0].hex(), c.iconGill0);
        EXPECT_EQ(t.icon.edge.hex(), c.iconEdge);
        EXPECT_EQ(t.surface, RGBA(1, 1, 1, 0.06));
        EXPECT_EQ(t.minimumTextContrast, 5.5);
        EXPECT_EQ(t.icon.bg.size(), 2u);
        EXPECT_EQ(t.icon.stem.size(), 3u);
        for (const RGBA& surface : t.surfaces()) EXPECT_GE(t.text.contrast(surface), 7.0);
    }
}

TEST(Themes, LookupByStoredIdentifier) {
    // For a custom id, the new id and the colours come from the number separately. The id drops
    // whole turns, keeps the sign and is then rounded; the colours use the unrounded hue brought
    // into the range from 0 to 360. So -0.4 gives "custom:0" with the colours of 359.6, 12.5 gives
    // "custom:13" with those of 12.5, and 725 gives 5 for both.
    struct Case {
        const char* stored;
        const char* resultId;
        std::optional<double> hue;  // colours of this hue, or else the built-in `resultId`
    } cases[] = {
        {"mycelium", "mycelium", {}},
        {"sky-blue", "sky-blue", {}},
        {"mono", "mono", {}},
        {"Mycelium", "mycelium", {}},
        {"", "mycelium", {}},
        {"neon", "mycelium", {}},
        {" forest", "mycelium", {}},
        {"custom:200", "custom:200", 200},
        {"custom:2e2", "custom:200", 200},
        {"custom:+200", "custom:200", 200},
        {"custom:-30", "custom:-30", 330},
        {"custom:360", "custom:0", 0},
        {"custom:12.5", "custom:13", 12.5},
        {"custom:-0.4", "custom:0", 359.6},
        {"custom:725", "custom:5", 5},
        {"custom:abc", "mycelium", {}},
        {"custom:", "mycelium", {}},
        {"custom: 200", "mycelium", {}},
        {"custom:200 ", "mycelium", {}},
        {"custom:12,5", "mycelium", {}},
        {"custom:0x10", "mycelium", {}},
        {"custom:++1", "mycelium", {}},
        {"custom:inf", "mycelium", {}},
        {"custom:-infinity", "mycelium", {}},
        {"custom:nan", "mycelium", {}},
        {"custom:1e999", "mycelium", {}},
        {"Custom:200", "mycelium", {}},
    };
    // Everything after the prefix must be one finite decimal number. A space at either end, a
    // comma, a hex prefix or a second sign rejects it, and so does 1e999, which is too large for a
    // double. The prefix itself must be in lower case. A rejected id quietly gives the default
    // theme, so a damaged setting still yields something to draw.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const Theme t = Themes::theme(c.stored);
        if (c.hue) {
            EXPECT_EQ(t, generatedCustom(c.resultId, *c.hue));
        } else {
            EXPECT_EQ(t, builtin(c.resultId));
        }
    }
    // "custom:200": background hue 200, gills 0 and sparks 320.
    EXPECT_EQ(Themes::theme("custom:200"), Theme::generated("custom:200", "Custom", {200, 0.07, 200, 0, 320}));
}

TEST(Themes, CustomThemesFromAHue) {
    const Theme rounded = Themes::custom(359.6);
    EXPECT_EQ(rounded.id, "custom:360");
    EXPECT_EQ(rounded, generatedCustom("custom:360", 359.6));  // colours are not rounded
    // Whole turns are dropped before rounding, so 359.6 is written as 360. Reading that id back
    // drops a full turn, 360 - 360 = 0, so the second id differs from the first.
    EXPECT_EQ(Themes::theme(rounded.id).id, "custom:0");

    EXPECT_EQ(Themes::custom(725), Themes::custom(5));
    EXPECT_EQ(Themes::custom(-30).id, "custom:-30");
    EXPECT_EQ(Themes::custom(-30), generatedCustom("custom:-30", 330));
    EXPECT_EQ(Themes::custom(-30.4).id, "custom:-30");
    // A value that rounds to zero from below is written without a minus sign.
    EXPECT_EQ(Themes::custom(-0.3).id, "custom:0");
    // 1e300 fits no built-in integer type, so the turns have to be dropped before the hue becomes
    // a whole number. fmod is exact, so reducing the hue here first must lead to the same id.
    EXPECT_EQ(Themes::custom(1e300).id, Themes::custom(std::fmod(1e300, 360)).id);
    EXPECT_EQ(Themes::custom(100).name, "Custom");

    // These have no place on the wheel, since even the remainder of an infinity is NaN.
    for (double notAHue : {NAN, INFINITY, -INFINITY}) EXPECT_EQ(Themes::custom(notAHue), Themes::defaultTheme());
}

// Every theme the catalogue can hand out, for the sweep below.
std::vector<Theme> everyCatalogueTheme() {
    // This is a copy, so appending leaves the shared list alone. It ends up with 13 + 360 = 373
    // themes, with whole hues only.
    std::vector<Theme> themes = Themes::all();
    for (int hue = 0; hue < 360; ++hue) themes.push_back(Themes::custom(hue));
    return themes;
}

TEST(ThemeProperties, EveryThemeIsReadable) {
    for (const Theme& t : everyCatalogueTheme()) {
        SCOPED_TRACE(t.id);
        const auto surfaces = t.surfaces();
        ASSERT_EQ(surfaces.size(), 5u);
        EXPECT_EQ(surfaces.back().a, 1);
        // The bounds have to hold on the worst of the five surfaces, so each is checked. The main
        // text is held to 7 even here, while the other text colours only have to reach the 5.5 of
        // minimumTextContrast.
        for (const RGBA& s : surfaces) {
            EXPECT_GE(t.text.contrast(s), 7.0);
            EXPECT_GE(t.textSecondary.contrast(s), 5.5);
            EXPECT_GE(t.accentText.contrast(s), 5.5);
            EXPECT_GE(t.warning().contrast(s), 5.5);
            EXPECT_GE(t.success().contrast(s), 5.5);
        }
        EXPECT_GE(t.kill.contrast(t.killInk), 4.5);
        // The background is translucent, so contrast is taken against what it looks like over the
        // middle of the panel.
        EXPECT_GE(t.killRestForeground().contrast(t.killRestBackground().over(t.panelMid())), 5.5);

        const Theme more = t.increasedContrast();
        EXPECT_EQ(more.increasedContrast(), more);
        EXPECT_EQ(more.surfaces(), surfaces);
        for (const RGBA& s : surfaces) {
            EXPECT_GE(more.text.contrast(s), 7.0);
            EXPECT_GE(more.textSecondary.contrast(s), 7.0);
            EXPECT_GE(more.accentText.contrast(s), 7.0);
            // The edge has a lower bound than the text, and it can be measured directly because
            // this variant makes it opaque.
            EXPECT_GE(more.edge.contrast(s), 3.0);
        }
    }
}

// Everything the catalogue produces as text: ids, every colour and both icons.
std::string catalogueText() {
    std::string text;
    std::vector<Theme> themes = Themes::all();
    // A parser that followed the locale would treat 12.5 and 12,5 the other way round under a
    // German one: the first would fall back to the default theme and the second would become a
    // custom theme. Either change would show in the text.
    for (const char* id : {"custom:12.5", "custom:2e2", "custom:-0.5", "custom:12,5"}) {
        themes.push_back(Themes::theme(id));
    }
    for (const Theme& t : themes) {
        text += t.id + ' ' + t.name;
        for (const RGBA& c : {t.text, t.textSecondary, t.accentText, t.kill, t.edge, t.warning(), t.success(),
                              t.killRestForeground(), t.increasedContrast().edge}) {
            text += ' ' + c.hex();
        }
        text += IconSVG::make(t.icon, false) + IconSVG::make(t.icon, true) + '\n';
    }
    return text;
}

// Puts the process under a German locale for one scope. The C and the C++ locale are both
// switched, because functions such as printf read the first and new streams take the second. The
// destructor also runs when an ASSERT leaves the test early, so later tests do not inherit the
// commas. It sets the plain C locale and does not bring back an earlier one.
class GermanLocale {
public:
    GermanLocale() {
        ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        // std::locale throws for a name the system does not know, so it is built only once
        // setlocale has accepted the name.
        if (ok_) std::locale::global(std::locale("de_DE.UTF-8"));
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

TEST(ThemesLocale, SameTextUnderAGermanLocale) {
    // The expected text has to be made before the switch. The two searches show that it contains a
    // rounded custom id and a number with a decimal point; without such content the comparison
    // could pass while proving nothing.
    const std::string underC = catalogueText();
    EXPECT_NE(underC.find("custom:13 "), std::string::npos);
    EXPECT_NE(underC.find("x2=\"181.48\""), std::string::npos);
    {
        GermanLocale german;
        ASSERT_TRUE(german.ok()) << "locale de_DE.UTF-8 missing: run scripts/install-deps.sh";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");  // the locale really writes commas
        EXPECT_EQ(catalogueText(), underC);
    }
}

TEST(ThemesConcurrency, EightThreadsReadTheCatalogueAtOnce) {
    constexpr int threadCount = 8;
    struct Reading {
        const std::vector<Theme>* all = nullptr;
        const Theme* defaultTheme = nullptr;
        Theme forest;
        Theme custom;
        Theme skyBlue;
    };
    // There is one slot per thread, and the vector gets its full size before the threads start.
    // Each thread writes only its own slot and nothing is moved meanwhile, so no lock is needed.
    std::vector<Reading> readings(threadCount);
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // rest is captured by reference, which holds because the threads are joined before these
        // locals go away.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();  // first use of the catalogue happens in all threads together
            Reading& r = readings[i];
            r.all = &Themes::all();
            r.defaultTheme = &Themes::defaultTheme();
            r.forest = Themes::theme("forest");
            r.custom = Themes::theme("custom:" + std::to_string(i * 45));
            r.skyBlue = Themes::skyBlue();
        });
    }
    // Joining must come before the checks: it guarantees that no slot is still being written and
    // that the written values are visible here.
    for (auto& t : threads) t.join();

    for (int i = 0; i < threadCount; ++i) {
        const Reading& r = readings[i];
        EXPECT_EQ(r.all, &Themes::all());  // built once: every thread sees the same list
        EXPECT_EQ(r.defaultTheme, &Themes::all()[0]);
        EXPECT_EQ(r.forest, Themes::forest());
        EXPECT_EQ(r.custom, generatedCustom("custom:" + std::to_string(i * 45), i * 45));
        EXPECT_EQ(r.skyBlue, Themes::all()[7]);
    }
}

}  // namespace
}  // namespace lanternfig
