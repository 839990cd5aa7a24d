/*
 * Covers what happens before drawing: MacProvider turns the data file into an entry and says when
 * to draw again, WidgetConfiguration keeps size and place between runs, and WidgetArguments turns
 * the command line into options or an error text. Some provider checks carry the entry on through
 * WidgetPresentation, so they judge what would be shown and not just the value in between. The
 * current time is passed in and files live in temporary folders, so neither the clock nor the
 * user's own files matter.
 */
#include "MacProvider.h"

#include <gtest/gtest.h>

#include "Support/FileReading.h"
#include "Support/SyncCoding.h"
#include "Themes/Themes.h"
#include "WidgetArguments.h"
#include "WidgetConfiguration.h"
#include "WidgetPresentation.h"
#include "WidgetTestSupport.h"
#include "testing/HostileFiles.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using Kind = WidgetContent::Freshness::Kind;
using testing::TemporaryFolder;

const Timestamp providerNow = Timestamp::fromSeconds(1'800'000'000);

// What the file holds, from the provider's point of view, against what the
// widget must then draw.
TEST(MacProvider, ReadsTheFileIntoAnEntryAndNeverVouchesForWhatItCannotRead) {
    TemporaryFolder temp;
    const WidgetStore store(temp.path() / "lanternfig/widget-data.json");
    const std::string validRow = R"({"copyText":"x","exposed":false,"id":"a","port":3000,"title":"Vite"})";
    auto fileWith = [&](const std::string& sources) {
        return R"({"themeID":"forest","sources":[)" + sources + "]}";
    };
    // Writes the JSON by hand instead of through WidgetStore, so the reader is checked against the
    // format itself. The age is in seconds and the file holds milliseconds: an age of 5 gives
    // 1,799,999,995 * 1000.
    auto sourceJson = [&](const std::string& id, double age, bool revoked) {
        return R"({"canStop":true,"id":")" + id + R"(","name":")" + id + R"( box","revoked":)" +
               (revoked ? "true" : "false") + R"(,"servers":[)" + validRow + R"(],"updatedAt":)" +
               std::to_string((providerNow.secondsSince1970 - age) * 1000) + "}";
    };
    struct Case {
        const char* what;
        std::optional<std::string> file;  // none: no file at all
        Kind freshness;
        std::string themeID;
        int sourceCount;
        std::string header;
    };
    const std::string defaultID = Themes::defaultTheme().id;
    // A file that cannot be read in full loses its theme too: the corrupt one names forest, yet
    // the default is expected. One row without copyText is enough to reject the whole file. A file
    // about another machine is well formed, so it keeps forest and counts its source, but shows no
    // data because only the id "local" is drawn. The count covers all sources, hence 2 when two
    // share that id and the first wins.
    const Case cases[] = {
        {"fresh", fileWith(sourceJson("local", 5, false)), Kind::live, "forest", 1, "local box"},
        {"stale", fileWith(sourceJson("local", 600, false)), Kind::stale, "forest", 1, "local box"},
        {"revoked source", fileWith(sourceJson("local", 5, true)), Kind::revoked, "forest", 1, "local box"},
        {"no file", std::nullopt, Kind::noData, defaultID, 0, "Lanternfig"},
        {"corrupt file", std::string("{\"themeID\":\"forest\",\"sour"), Kind::noData, defaultID, 0, "Lanternfig"},
        {"not an object", std::string("[1,2,3]"), Kind::noData, defaultID, 0, "Lanternfig"},
        {"row without copyText", fileWith(R"({"canStop":true,"id":"local","name":"n","revoked":false,"servers":[{"id":"a","port":1,"title":"t","exposed":false}],"updatedAt":1})"),
         Kind::noData, defaultID, 0, "Lanternfig"},
        {"only another machine", fileWith(sourceJson("phone", 5, false)), Kind::noData, "forest", 1, "Lanternfig"},
        {"local second", fileWith(sourceJson("phone", 5, false) + "," + sourceJson("local", 600, false)),
         Kind::stale, "forest", 2, "local box"},
        {"two local, first wins", fileWith(sourceJson("local", 5, false) + "," + sourceJson("local", 600, false)),
         Kind::live, "forest", 2, "local box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before wrote, so the case without a file really finds none.
        // writeWidgetText creates the folder again.
        fs::remove_all(temp.path() / "lanternfig");
        if (c.file) testing::writeWidgetText(store.url, *c.file);
        const WidgetEntryValue entry = MacProvider(store).entry(providerNow);
        EXPECT_EQ(entry.date, providerNow);
        EXPECT_EQ(entry.themeID, c.themeID);
        EXPECT_EQ(entry.sourceCount, c.sourceCount);
        // The entry carries a date and a source but no verdict on freshness, so the presentation
        // is built to see how old the data is taken to be.
        const auto shown = WidgetPresentation::make(entry, WidgetContent::Family::large);
        EXPECT_EQ(shown.content.freshness.kind, c.freshness);
        EXPECT_EQ(shown.headerName, c.header);
    }

    // Without any data folder there is nothing to read, never a crash.
    const auto entry = MacProvider(std::nullopt).entry(providerNow);
    EXPECT_EQ(entry.themeID, Themes::defaultTheme().id);
    EXPECT_FALSE(entry.source);
    EXPECT_EQ(entry.sourceCount, 0);
}

TEST(MacProvider, DrawsAgainWhenLiveDataTurnsStaleAndAtLeastEveryTwoMinutes) {
    // Goes through the static entry function with data in memory, so no file is involved. A
    // negative age puts the scan in the future.
    auto entryAged = [](double age, bool revoked = false) {
        return MacProvider::entry(WidgetData{"forest", {testing::localSource(providerNow - age, {}, revoked)}},
                                  providerNow);
    };
    // Data is live for 120 s, so at an age of 100 there are 20 left, and at 0 the full 120, which
    // is also the longest wait. A scan an hour ahead would turn stale only after 3720 s and is
    // held to that cap. Stale, revoked and missing data have no such change ahead and get the cap
    // as well.
    EXPECT_NEAR(MacProvider::refreshDelay(entryAged(100), providerNow), 20, 0.1);
    EXPECT_NEAR(MacProvider::refreshDelay(entryAged(0), providerNow), 120, 0.1);
    EXPECT_EQ(MacProvider::refreshDelay(entryAged(-3600), providerNow), 120) << "a scan time in the future";
    EXPECT_EQ(MacProvider::refreshDelay(entryAged(500), providerNow), 120) << "already stale";
    EXPECT_EQ(MacProvider::refreshDelay(entryAged(5, true), providerNow), 120);
    EXPECT_EQ(MacProvider::refreshDelay(MacProvider::entry(WidgetData::empty(), providerNow), providerNow), 120);

    // Just after the refresh the data is no longer shown as live.
    const auto entry = entryAged(100);
    // Moves only the entry's date and keeps the source, as a redraw without new data would. By
    // then the data is 100 + 20 = 120 s old. A delay that ended just short of the limit would
    // redraw it as live.
    const Timestamp later = providerNow + MacProvider::refreshDelay(entry, providerNow);
    auto redrawn = entry;
    redrawn.date = later;
    EXPECT_EQ(WidgetPresentation::make(redrawn, WidgetContent::Family::small).content.freshness.kind, Kind::stale);
}

TEST(WidgetEntryValue, SampleShowsThreeServersOfThisComputerInTheDefaultTheme) {
    const auto sample = WidgetEntryValue::sample(providerNow);
    EXPECT_EQ(sample.date, providerNow);
    EXPECT_EQ(sample.themeID, Themes::defaultTheme().id);
    EXPECT_EQ(sample.sourceCount, 1);
    ASSERT_TRUE(sample.source);
    EXPECT_EQ(sample.source->name, "This computer");
    ASSERT_EQ(sample.source->servers.size(), 3u);
    EXPECT_EQ(sample.source->servers[1].title, "Vite");
    EXPECT_TRUE(sample.source->servers[1].exposed);
    EXPECT_EQ(sample.source->servers[2].copyText, "http://localhost:8000");
    // Equal addresses mean both calls return a reference to the same object, so a version
    // returning by value would not pass.
    EXPECT_EQ(&WidgetEntryValue::sampleSource(), &WidgetEntryValue::sampleSource()) << "built once";
}

TEST(WidgetConfiguration, KeepsSizeAndPlaceAndFallsBackFieldByField) {
    TemporaryFolder temp;
    const fs::path file = temp.path() / "config/lanternfig/widget.json";
    using Family = WidgetContent::Family;
    using Position = WidgetConfiguration::Position;
    struct Case {
        const char* text;
        Family family;
        std::optional<Position> position;
    };
    // Size and place fall back separately: "huge" becomes medium while 1, 2 is kept. The two
    // coordinates stand or fall together, so a lone x gives no position. A fraction is refused
    // rather than rounded, and so is 99999999999, which is beyond the 2,147,483,647 a 32-bit int
    // can hold.
    const Case cases[] = {
        {R"({"size":"large","x":40,"y":-20})", Family::large, Position{40, -20}},
        {R"({"size":"extra-large"})", Family::extraLarge, std::nullopt},
        {R"({"size":"huge","x":1,"y":2})", Family::medium, Position{1, 2}},
        {R"({"size":3,"x":1})", Family::medium, std::nullopt},
        {R"({"x":1.5,"y":2})", Family::medium, std::nullopt},
        {R"({"x":1,"y":99999999999})", Family::medium, std::nullopt},
        {"not json", Family::medium, std::nullopt},
        {"", Family::medium, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::writeWidgetText(file, c.text);
        const auto loaded = WidgetConfiguration::load(file);
        EXPECT_EQ(loaded.family, c.family);
        EXPECT_EQ(loaded.position, c.position);
    }
    EXPECT_EQ(WidgetConfiguration::load(temp.path() / "missing.json"), WidgetConfiguration{});

    // With the folder gone, save has to create it itself, which the permission check below relies
    // on.
    fs::remove_all(temp.path() / "config");
    const WidgetConfiguration saved{Family::small, Position{12, 34}};
    saved.save(file);
    EXPECT_EQ(WidgetConfiguration::load(file), saved);
    // The mask leaves just the read, write and execute bits. The folder must be open to its owner
    // alone, mode 0700.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// What is no configuration of ours never hangs or crashes the widget's start:
// the defaults are used, one line says why, and the next save keeps it aside
// and keeps the keys it does not know from a good file.
TEST(WidgetConfiguration, AHostileFileGivesTheDefaultsAndIsKeptAside) {
    // The number passed is one past the limit for reading settings. Each kind of file gets a fresh
    // folder, so nothing set aside earlier can satisfy the checks.
    for (const auto& hostile : testing::hostileFiles(ReadLimit::settings + 1)) {
        SCOPED_TRACE(hostile.what);
        TemporaryFolder temp;
        JsonFile file(temp.path() / "widget.json");
        hostile.make(file.path());
        ::testing::internal::CaptureStderr();
        auto loaded = WidgetConfiguration::load(file);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, WidgetConfiguration{});
        // Counting line ends pins the message to exactly one line: silence fails as much as a
        // flood.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        loaded.family = WidgetContent::Family::large;
        EXPECT_TRUE(loaded.save(file));
        // symlink_status looks at the entry itself and does not follow it, so a link kept aside
        // counts even when its target does not exist.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file.corruptPath())));
        // Loads by path and not through the JsonFile used so far, so the answer has to come from
        // what was written to disk.
        EXPECT_EQ(WidgetConfiguration::load(file.path()).family, WidgetContent::Family::large);
    }
    TemporaryFolder temp;
    const fs::path path = temp.path() / "widget.json";
    testing::writeWidgetText(path, R"({"size":"small","theme":"later"})");
    auto loaded = WidgetConfiguration::load(path);
    loaded.position = WidgetConfiguration::Position{5, 6};
    ASSERT_TRUE(loaded.save(path));
    // The key "theme" is not one the configuration reads, yet it survives a load, a change and a
    // save. Comparing the whole text also pins the key order, the compact form and the final
    // newline.
    EXPECT_EQ(readFileOrThrow(path, ReadLimit::settings), "{\"size\":\"small\",\"theme\":\"later\",\"x\":5,\"y\":6}\n");
}

TEST(WidgetArguments, ParsesRenderAndPreviewAndRejectsTheRest) {
    using Args = std::vector<std::string>;
    // std::get throws when parse returned an error text, so an unexpected refusal fails the test
    // instead of yielding empty options.
    auto ok = [](const Args& args) { return std::get<WidgetArguments>(WidgetArguments::parse(args)); };
    // Arguments that are accepted come back as "<parsed>", so a missing refusal shows up as a
    // readable mismatch.
    auto error = [](const Args& args) {
        auto parsed = WidgetArguments::parse(args);
        return std::holds_alternative<std::string>(parsed) ? std::get<std::string>(parsed) : std::string("<parsed>");
    };
    EXPECT_FALSE(ok({}).render);
    EXPECT_TRUE(ok({"--preview"}).preview);
    const auto render = ok({"--render", "extra-large", "--out", "a.png", "--data", "d.json"});
    ASSERT_TRUE(render.render);
    EXPECT_EQ(render.render->family, WidgetContent::Family::extraLarge);
    EXPECT_EQ(render.render->out, "a.png");
    EXPECT_EQ(render.render->data, fs::path("d.json"));
    // The order of the arguments is free, and data stays unset when it is not given.
    EXPECT_FALSE(ok({"--out", "a.png", "--render", "small"}).render->data);

    EXPECT_EQ(error({"--render", "tiny", "--out", "a.png"}), "unknown size tiny");
    // A missing companion argument and a missing value are told apart: here the size is there but
    // the output is not, while in the next line nothing follows --render at all.
    EXPECT_EQ(error({"--render", "small"}), "--render needs --out FILE.png");
    EXPECT_EQ(error({"--render"}), "--render needs a value");
    EXPECT_EQ(error({"--out", "a.png"}), "--out and --data go with --render");
    EXPECT_EQ(error({"--verbose"}), "unknown argument --verbose");
}

}  // namespace
}  // namespace lanternfig
