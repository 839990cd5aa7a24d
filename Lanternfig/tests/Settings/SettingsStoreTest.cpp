/*
 * Checks how a settings store reads a JSON document, holds its values and writes them back, with
 * memory in place of a file. The tests build a store over a chosen document and look at both ends:
 * the getters and change signals on one side, the backend's document and save count on the other.
 * A stored value that cannot be read costs only its own key, which falls back to its default,
 * while numbers outside their range are pulled to the nearest limit. Names that JSON cannot carry
 * stay in memory but out of the document.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Settings/SettingsStore.h"
#include "Themes/Themes.h"

using namespace lanternfig;

namespace {

// A store together with a view of the backend under it. The store owns the backend, so the raw
// pointer is good only while `store` lives.
struct MemoryStore {
    MemorySettingsBackend* backend;
    std::unique_ptr<SettingsStore> store;
};

MemoryStore storeOver(Json document) {
    auto backend = std::make_unique<MemorySettingsBackend>(std::move(document));
    // Taken before the move, which leaves `backend` null.
    auto* raw = backend.get();
    return {raw, std::make_unique<SettingsStore>(std::move(backend))};
}

}  // namespace

TEST(SettingsStore, EmptyStorageGivesEveryDefault) {
    auto [backend, store] = storeOver(Json::object());
    EXPECT_EQ(store->pollInterval(), 3);
    EXPECT_EQ(store->density(), Density::compact);
    EXPECT_EQ(store->themeID(), Themes::defaultTheme().id);
    EXPECT_FALSE(store->showCommandLines());
    // Comparing with ListOptions{} alone would still pass if a default in the struct changed, so
    // the single fields below pin the actual values. The floating panel is checked in the same two
    // ways.
    EXPECT_EQ(store->listOptions(), ListOptions{});
    EXPECT_EQ(store->listOptions().sort, ServerSort::port);
    EXPECT_FALSE(store->listOptions().showNonWeb);
    EXPECT_FALSE(store->listOptions().showDesktopApps);
    EXPECT_EQ(store->notifications(), (NotificationSettings{false, true, true, true}));
    EXPECT_FALSE(store->remoteAccessEnabled());
    EXPECT_TRUE(store->sharedServers().empty());
    EXPECT_EQ(store->floating(), FloatingPanelState{});
    EXPECT_FALSE(store->floating().frame.has_value());
    EXPECT_FALSE(store->floating().isOpen);
    EXPECT_FALSE(store->floating().ghostEnabled);
    EXPECT_EQ(store->floating().ghostOpacity, 0.4);
    EXPECT_TRUE(store->floating().reopenAtLaunch);
    // Loading writes nothing.
    EXPECT_EQ(backend->saveCount(), 0);
}

// The interval is held to 1 through 30: 0.5 becomes 1 and 120 becomes 30. Infinity is a number
// over the range and also gives 30, but NaN and the text "5" give the default of 3. Density is
// matched by exact case, so "Cards" falls back to compact.
TEST(SettingsStore, LoadRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Json stored;
        double interval;
        Density density;
    };
    const Case cases[] = {
        {"under the range", {{"pollInterval", 0.5}}, 1, Density::compact},
        {"over the range", {{"pollInterval", 120}}, 30, Density::compact},
        {"inside the range", {{"pollInterval", 7.5}}, 7.5, Density::compact},
        {"text for a number", {{"pollInterval", "5"}}, 3, Density::compact},
        {"NaN", {{"pollInterval", nan}}, 3, Density::compact},
        {"infinity", {{"pollInterval", std::numeric_limits<double>::infinity()}}, 30, Density::compact},
        {"cards", {{"density", "cards"}}, 3, Density::cards},
        {"Cards in another case", {{"density", "Cards"}}, 3, Density::compact},
        {"density not a text", {{"density", 1}}, 3, Density::compact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [backend, store] = storeOver(c.stored);
        EXPECT_EQ(store->pollInterval(), c.interval);
        EXPECT_EQ(store->density(), c.density);
    }
}

// Each bad value fails in its own way: an unknown sort name, a text where an object belongs, a
// port of 70000 that does not fit 16 bits, a number for a theme.
TEST(SettingsStore, UndecodableJsonSettingsGiveTheirDefaultAndStayStoredUntilWritten) {
    Json stored = {
        {"listOptions", {{"sort", "sideways"}}},
        {"notificationSettings", "loud"},
        {"floatingPanel", {{"isOpen", "yes"}}},
        {"sharedServers", {{{"port", 70000}, {"processName", "node"}}}},
        {"theme", 12},
        {"showCommandLines", "true"},
        {"remoteAccessEnabled", true},
    };
    auto [backend, store] = storeOver(stored);
    EXPECT_EQ(store->listOptions(), ListOptions{});
    EXPECT_EQ(store->notifications(), NotificationSettings{});
    EXPECT_EQ(store->floating(), FloatingPanelState{});
    EXPECT_TRUE(store->sharedServers().empty());
    EXPECT_EQ(store->themeID(), Themes::defaultTheme().id);
    EXPECT_FALSE(store->showCommandLines());
    // Only the bad keys fall back; a good one beside them is read.
    EXPECT_TRUE(store->remoteAccessEnabled());

    // Writing another setting keeps the undecodable ones as they were stored.
    store->setPollInterval(4);
    // `stored` went into the store by value, so it still holds the original document to compare
    // with.
    EXPECT_EQ(backend->document()["listOptions"], stored["listOptions"]);
    EXPECT_EQ(backend->document()["notificationSettings"], stored["notificationSettings"]);
    // An edit to the list options starts from the defaults that were loaded, so the unreadable
    // "sideways" entry is now replaced by a whole, valid one.
    store->hidePort(8080);
    EXPECT_EQ(backend->document()["listOptions"], toJson(store->listOptions()));
}

// Every value set here differs from its default; a setting that was never saved would otherwise
// pass by falling back to it.
TEST(SettingsStore, StoredValuesRoundTrip) {
    auto [backend, first] = storeOver(Json::object());
    ListOptions options;
    options.showNonWeb = true;
    options.hiddenPorts = {22, 5432};
    options.hiddenProcessNames = {"postgres"};
    FloatingPanelState floating;
    floating.frame = Rect{{10, 20}, {400, 500}};
    floating.isOpen = true;
    floating.ghostOpacity = 0.6;
    first->setPollInterval(12);
    first->setDensity(Density::cards);
    first->setThemeID("custom:45");
    first->setShowCommandLines(true);
    first->setListOptions(options);
    first->setNotifications({true, false, true, false});
    first->setRemoteAccessEnabled(true);
    first->setSharedServers({{3000, "node"}, {8000, "python3"}});
    first->setFloating(floating);

    // A second store reads what the first one saved, so the values must come from the document and
    // not from the first store's memory.
    SettingsStore second(std::make_unique<MemorySettingsBackend>(backend->document()));
    EXPECT_EQ(second.pollInterval(), 12);
    EXPECT_EQ(second.density(), Density::cards);
    EXPECT_EQ(second.themeID(), "custom:45");
    EXPECT_TRUE(second.showCommandLines());
    EXPECT_EQ(second.listOptions(), options);
    EXPECT_EQ(second.notifications(), (NotificationSettings{true, false, true, false}));
    EXPECT_TRUE(second.remoteAccessEnabled());
    EXPECT_EQ(second.sharedServers(), (std::set<SharedServerKey>{{3000, "node"}, {8000, "python3"}}));
    EXPECT_EQ(second.floating(), floating);
}

// Every setter stores, also an unchanged value; only a change is told.
TEST(SettingsStore, WritesEveryTimeAndTellsOnlyOnChange) {
    auto [backend, store] = storeOver(Json::object());
    // A spy counts from its construction on, so all of them are set up before the first setter
    // runs.
    QSignalSpy interval(store.get(), &SettingsStore::pollIntervalChanged);
    QSignalSpy density(store.get(), &SettingsStore::densityChanged);
    QSignalSpy theme(store.get(), &SettingsStore::themeIDChanged);
    QSignalSpy options(store.get(), &SettingsStore::listOptionsChanged);
    QSignalSpy floating(store.get(), &SettingsStore::floatingChanged);

    // 3 is already the default: saved, but no signal.
    store->setPollInterval(3);
    EXPECT_EQ(backend->saveCount(), 1);
    EXPECT_EQ(interval.count(), 0);
    store->setPollInterval(5);
    EXPECT_EQ(backend->saveCount(), 2);
    EXPECT_EQ(interval.count(), 1);

    store->setDensity(Density::compact);
    store->setDensity(Density::cards);
    EXPECT_EQ(density.count(), 1);
    store->setThemeID(Themes::defaultTheme().id);
    EXPECT_EQ(theme.count(), 0);
    store->setListOptions(ListOptions{});
    EXPECT_EQ(options.count(), 0);
    // Two saves each for interval and density, one each for theme and list options.
    EXPECT_EQ(backend->saveCount(), 6);

    // In place: stored and told every time, even when nothing moved.
    store->hidePort(8080);
    store->hidePort(8080);
    EXPECT_EQ(store->listOptions().hiddenPorts, (std::set<std::uint16_t>{8080}));
    EXPECT_EQ(options.count(), 2);
    store->unhidePort(9999);
    EXPECT_EQ(options.count(), 3);
    store->hideProcess("postgres");
    store->showAllHidden();
    // Three signals so far, one for hideProcess and two for showAllHidden, which is expected to
    // store and tell twice.
    EXPECT_EQ(options.count(), 6);
    EXPECT_EQ(store->listOptions(), ListOptions{});
    // Assigns the field to itself, so the state is the same afterwards and still counts as an
    // edit.
    store->updateFloating([](FloatingPanelState& state) { state.isOpen = state.isOpen; });
    EXPECT_EQ(floating.count(), 1);
    // Six saves from the setters, then two for hidePort, one for unhidePort, one for hideProcess,
    // two for showAllHidden and one for the floating panel: 13.
    EXPECT_EQ(backend->saveCount(), 13);
}

// The hue lives inside the theme ID as "custom:" and a number. The whole rest must be a finite
// number, so "45x", "nan" and an empty rest read as 200, as does a theme that is not custom.
TEST(SettingsStore, CustomHue) {
    struct Case {
        const char* themeID;
        double hue;
    };
    const Case reads[] = {
        {"mycelium", 200}, {"custom:45", 45},   {"custom:abc", 200}, {"custom:", 200},
        {"custom:45x", 200}, {"custom:nan", 200}, {"custom:212.5", 212.5},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.themeID);
        auto [backend, store] = storeOver({{"theme", c.themeID}});
        EXPECT_EQ(store->customHue(), c.hue);
    }

    auto [backend, store] = storeOver(Json::object());
    QSignalSpy theme(store.get(), &SettingsStore::themeIDChanged);
    // Hues are written as whole numbers: 359.6 gives 360, which is not wrapped to 0, and 212.5
    // rounds up to 213. 213.2 gives 213 again, the same ID, so the count stays at two signals.
    store->setCustomHue(359.6);
    EXPECT_EQ(store->themeID(), "custom:360");
    store->setCustomHue(212.5);
    EXPECT_EQ(store->themeID(), "custom:213");
    store->setCustomHue(213.2);
    EXPECT_EQ(theme.count(), 2);
    EXPECT_EQ(store->customHue(), 213);
}

// Process names come from the system and need not be UTF-8, which JSON cannot
// hold: such a setting is left out of the file, the rest is written.
TEST(SettingsStore, AValueJsonCannotHoldIsLeftOut) {
    auto [backend, store] = storeOver(Json::object());
    store->setPollInterval(5);
    // The byte e9 opens a three-byte sequence in UTF-8 and nothing follows it, so the name is not
    // valid UTF-8.
    store->hideProcess("caf\xe9");
    EXPECT_TRUE(store->listOptions().hidesProcessName("caf\xe9"));
    EXPECT_FALSE(backend->document().contains("listOptions"));
    EXPECT_EQ(backend->document()["pollInterval"], 5);
    // With the bad name gone the options can be written again, and the key comes back.
    store->unhideProcess("caf\xe9");
    EXPECT_TRUE(backend->document().contains("listOptions"));
}
