// What the settings window's tabs show, as plain values: the tab order, the
// interval and opacity texts, the hidden entries' order, the swatches and
// the permission section.
#include <gtest/gtest.h>

#include "SettingsWindow/AppearanceTab.h"
#include "SettingsWindow/GeneralTab.h"
#include "SettingsWindow/NotificationsTab.h"
#include "SettingsWindow/SettingsTabs.h"
#include "Themes/Themes.h"

namespace lanternfig {
namespace {

TEST(SettingsTabTexts, SixTabsInTheirOrderAllReady) {
    // Both lists are compared whole, so a tab that is added, moved or not yet ready makes this
    // test fail until the expected tags are changed with it.
    std::vector<std::string_view> tags;
    std::vector<std::string_view> ready;
    for (const SettingsTab& tab : SettingsTabs::all()) {
        tags.push_back(tab.tag);
        if (tab.ready) ready.push_back(tab.tag);
    }
    EXPECT_EQ(tags, (std::vector<std::string_view>{"general", "appearance", "notifications", "phone", "privacy",
                                                   "about"}));
    EXPECT_EQ(ready, tags);
}

TEST(SettingsTabTexts, SortChoicesFollowEverySortOrderInItsOrder) {
    const auto choices = GeneralTab::sortChoices();
    // ASSERT and not EXPECT, since the loop indexes allServerSorts by the number of choices. The
    // loop then checks both directions: choice i carries sort order i, and that order leads back
    // to i, which is the number the tab's model takes as sortIndex.
    ASSERT_EQ(choices.size(), allServerSorts.size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i].sort, allServerSorts[i]);
        EXPECT_EQ(GeneralTab::sortIndex(allServerSorts[i]), static_cast<int>(i));
    }
    EXPECT_EQ(choices[0].label, "Port number");
    EXPECT_EQ(choices[5].label, "Recently appeared");
}

TEST(SettingsTabTexts, IntervalIsWholeSecondsWithinOneToThirty) {
    struct Case {
        double slider;
        double stored;
        const char* text;
    };
    // Rounding goes to the nearest second, 7.4 to 7 and 7.6 to 8, and the range then cuts what
    // lies outside: 0 and -1e9 become 1, 45 becomes 30.
    const Case cases[] = {
        {3, 3, "3 s"},  {1, 1, "1 s"},      {30, 30, "30 s"}, {0, 1, "1 s"},
        {45, 30, "30 s"}, {7.4, 7, "7 s"}, {7.6, 8, "8 s"},  {-1e9, 1, "1 s"},
    };
    for (const Case& c : cases) {
        const double stored = GeneralTab::steppedInterval(c.slider);
        EXPECT_EQ(stored, c.stored) << c.slider;
        EXPECT_EQ(GeneralTab::intervalText(stored), c.text) << c.slider;
    }
    // A stored value with a fraction (an edited file) shows the fraction dropped.
    EXPECT_EQ(GeneralTab::intervalText(2.9), "2 s");
    // Not a number compares false with both limits, so a plain clamp would let it through; it has
    // to be caught by itself and gives the default of 3 seconds.
    EXPECT_EQ(GeneralTab::steppedInterval(std::nan("")), 3);
}

TEST(SettingsTabTexts, HiddenPortsAscendThenProcessNamesInByteOrder) {
    ListOptions options;
    options.hiddenPorts = {8080, 3000, 5173};
    // The accented name starts with byte C3, above every ASCII letter, so it sorts last, after N
    // (4E) and v (76). The escape ends at the t because that is no hex digit; a name going on with
    // a letter from a to f would need the literal split in two.
    options.hiddenProcessNames = {"vite", "Node", "\xc3\xa9tude"};
    std::vector<std::string> texts;
    for (const auto& entry : GeneralTab::hiddenEntries(options)) texts.push_back(entry.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Port 3000", "Port 5173", "Port 8080",
                                               "Processes named \u201cNode\u201d", "Processes named \u201cvite\u201d",
                                               "Processes named \u201c\xc3\xa9tude\u201d"}));
    EXPECT_TRUE(GeneralTab::hiddenEntries(ListOptions{}).empty());
}

TEST(SettingsTabTexts, FadedOpacityStaysInItsRangeAndShowsWholePercent) {
    struct Case {
        double stored;
        double slider;
        const char* text;
    };
    // The percentage drops its fraction, so 0.555 shows 55% and not 56%. Yet 0.29 must show 29%,
    // although 0.29 times 100 comes out just below 29 in floating point, so bare truncation would
    // fail here. Stored values out of range show the limit they are held to, 0.05 as 20% and 1.5
    // as 90%, and not a number falls back to 0.4.
    const Case cases[] = {
        {0.4, 0.4, "40%"}, {0.2, 0.2, "20%"},   {0.9, 0.9, "90%"}, {0.29, 0.29, "29%"},
        {0.555, 0.555, "55%"}, {0.05, 0.2, "20%"}, {1.5, 0.9, "90%"}, {std::nan(""), 0.4, "40%"},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(AppearanceTab::sliderOpacity(c.stored), c.slider) << c.stored;
        EXPECT_EQ(AppearanceTab::opacityText(c.stored), c.text) << c.stored;
    }
}

TEST(SettingsTabTexts, ExactlyTheStoredBuiltInThemeIsSelected) {
    const auto& themes = Themes::all();
    // Counts the marked swatches, so that a second one marked next to the right one is noticed
    // too.
    const auto count = [](const std::vector<AppearanceTab::Swatch>& swatches) {
        return std::count_if(swatches.begin(), swatches.end(), [](const auto& s) { return s.selected; });
    };
    const auto picked = AppearanceTab::swatches(themes[2].id);
    ASSERT_EQ(picked.size(), themes.size());
    EXPECT_EQ(count(picked), 1);
    EXPECT_TRUE(picked[2].selected);
    for (std::size_t i = 0; i < themes.size(); ++i) EXPECT_EQ(picked[i].theme->id, themes[i].id);
    // A custom hue, or an id that is no theme, selects none.
    EXPECT_EQ(count(AppearanceTab::swatches("custom:138")), 0);
    EXPECT_EQ(count(AppearanceTab::swatches("no-such-theme")), 0);
}

TEST(SettingsTabTexts, PermissionSectionForEachAnswer) {
    using Action = NotificationsTab::PermissionAction;
    struct Case {
        NotificationAuthorization status;
        std::string_view label;
        Action action;
    };
    // Without a service: no desktop settings, which cannot start one.
    const Case cases[] = {
        {NotificationAuthorization::authorized, "Notifications are allowed", Action::none},
        {NotificationAuthorization::denied, "No notification service is running on this desktop", Action::checkAgain},
        {NotificationAuthorization::notDetermined, "", Action::allow},
    };
    for (const Case& c : cases) {
        const auto content = NotificationsTab::permission(c.status);
        EXPECT_EQ(content.label, c.label);
        EXPECT_EQ(content.action, c.action) << c.label;
    }
}

}  // namespace
}  // namespace lanternfig
