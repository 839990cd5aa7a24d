/*
 * Checks how list options travel to JSON and back, and which input the reader refuses. A
 * well-formed object is the starting point: the failure cases damage it in one spot each, the
 * tolerant ones add odd but acceptable content. Reading is all or nothing, so one bad field ends
 * in a DecodingError and not in partly filled options.
 */
#include "Monitoring/ListOptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace lanternfig {
namespace {

// Every field is present and valid here, so a case that damages one field can fail for that reason
// alone.
Json valid() {
    return Json::parse(R"({"sort": "project", "showNonWeb": true, "showDesktopApps": false,
                           "hiddenPorts": [5432, 22], "hiddenProcessNames": ["postgres"]})");
}

TEST(ServerSort, RawValuesAreExact) {
    std::vector<std::string_view> raws;
    for (auto sort : allServerSorts) {
        raws.push_back(rawValue(sort));
        EXPECT_EQ(serverSortFromRaw(rawValue(sort)), sort);
    }
    // Pins both the spelling and the order of allServerSorts. The spellings are what the JSON
    // holds, so changing one would make options written earlier unreadable.
    EXPECT_EQ(raws, (std::vector<std::string_view>{"port", "provider", "process", "project", "recentlyStarted",
                                                   "recentlyObserved"}));
    EXPECT_EQ(serverSortFromRaw("Port"), std::nullopt);
    EXPECT_EQ(serverSortFromRaw("recently_started"), std::nullopt);
}

TEST(ListOptions, DefaultsAndRoundTrip) {
    ListOptions defaults;
    EXPECT_EQ(defaults.sort, ServerSort::port);
    EXPECT_FALSE(defaults.showNonWeb);
    EXPECT_FALSE(defaults.showDesktopApps);
    EXPECT_EQ(listOptionsFromJson(toJson(defaults)), defaults);

    // Uses both ends of the port range and a non-ASCII name. Going through dump and parse checks
    // the actual text, not just the Json object in memory.
    ListOptions options{ServerSort::recentlyObserved, true, true, {0, 65535}, {"ruby", "caf\u00E9"}};
    auto text = toJson(options).dump();
    EXPECT_EQ(listOptionsFromJson(Json::parse(text)), options);
    EXPECT_EQ(Json::parse(text)["sort"], "recentlyObserved");
}

TEST(ListOptions, ReadingFailsAsAWhole) {
    struct Case {
        const char* what;
        // Changes the object in place, and may replace it entirely, as the last case does with an
        // array.
        std::function<void(Json&)> damage;
    } cases[] = {
        {"missing sort", [](Json& j) { j.erase("sort"); }},
        {"missing showNonWeb", [](Json& j) { j.erase("showNonWeb"); }},
        {"missing showDesktopApps", [](Json& j) { j.erase("showDesktopApps"); }},
        {"missing hiddenPorts", [](Json& j) { j.erase("hiddenPorts"); }},
        {"missing hiddenProcessNames", [](Json& j) { j.erase("hiddenProcessNames"); }},
        {"unknown sort", [](Json& j) { j["sort"] = "name"; }},
        {"sort in another case", [](Json& j) { j["sort"] = "Port"; }},
        {"port above 65535", [](Json& j) { j["hiddenPorts"].push_back(65536); }},
        {"negative port", [](Json& j) { j["hiddenPorts"].push_back(-1); }},
        {"fractional port", [](Json& j) { j["hiddenPorts"].push_back(80.5); }},
        {"port as text", [](Json& j) { j["hiddenPorts"].push_back("80"); }},
        {"switch as number", [](Json& j) { j["showNonWeb"] = 1; }},
        {"names not an array", [](Json& j) { j["hiddenProcessNames"] = "postgres"; }},
        {"name not a string", [](Json& j) { j["hiddenProcessNames"].push_back(7); }},
        {"null sort", [](Json& j) { j["sort"] = nullptr; }},
        {"not an object", [](Json& j) { j = Json::array(); }},
    };
    for (const auto& c : cases) {
        // A fresh object for each case, so that damage from an earlier one cannot cause the throw.
        Json json = valid();
        c.damage(json);
        EXPECT_THROW(listOptionsFromJson(json), DecodingError) << c.what;
    }
}

TEST(ListOptions, ReadingIgnoresExtrasAndCollapsesRepeats) {
    Json json = valid();
    json["future"] = {{"nested", true}};
    // The repeated 22 collapses, and 80.0 counts as port 80 because it is a whole number, unlike
    // the 80.5 refused above. Four entries give three ports.
    json["hiddenPorts"] = {22, 5432, 22, 80.0};
    // The two spellings of the accented name differ in bytes: one has a single code point, the
    // other an e followed by a combining accent. With the repeated postgres, four entries leave
    // two names.
    json["hiddenProcessNames"] = {"postgres", "caf\u00E9", "cafe\u0301", "postgres"};
    auto options = listOptionsFromJson(json);
    EXPECT_EQ(options.hiddenPorts, (std::set<std::uint16_t>{22, 80, 5432}));
    EXPECT_EQ(options.hiddenProcessNames.size(), 2u) << "canonically equivalent names are one name";

    Json reordered = json;
    reordered["hiddenPorts"] = {5432, 80, 22};
    // Gives the other spelling of the accented name and another order, yet the options must be
    // equal. Comparison therefore follows canonical equivalence as well, not just insertion.
    reordered["hiddenProcessNames"] = {"cafe\u0301", "postgres"};
    EXPECT_EQ(listOptionsFromJson(reordered), options);
    reordered["hiddenProcessNames"] = {"Postgres", "cafe\u0301"};
    EXPECT_NE(listOptionsFromJson(reordered), options) << "letter case matters";
}

}  // namespace
}  // namespace lanternfig
