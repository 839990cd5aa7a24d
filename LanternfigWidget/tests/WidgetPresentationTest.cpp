/*
 * Feeds hand-built entries to WidgetPresentation::make and compares the plain values it returns,
 * without drawing anything. Time comes in only through the entry's date, fixed at shownAt, and the
 * source's update time, so an age is the difference between the two and the real clock plays no
 * part. The source decides between live, stale, revoked and no data, and the family then decides
 * how much of it fits.
 */
#include "WidgetPresentation.h"

#include <gtest/gtest.h>

#include "WidgetTestSupport.h"

namespace lanternfig {
namespace {

using Family = WidgetContent::Family;
using testing::localSource;
using testing::widgetRow;
using testing::widgetRows;

const Timestamp shownAt = Timestamp::fromSeconds(1'800'000'000);

// The source count is read after the move, since braced arguments are evaluated left to right.
// That works because a moved-from optional still counts as holding a value, so the count is 1 with
// a source and 0 without.
WidgetEntryValue entryWith(std::optional<WidgetSource> source) {
    return WidgetEntryValue{shownAt, "forest", std::move(source), source ? 1 : 0};
}

// One table over size and state: which parts show and what they say.
TEST(WidgetPresentation, PartsPerSizeAndFreshness) {
    struct Case {
        const char* what;
        Family family;
        std::optional<WidgetSource> source;
        std::optional<std::string> badge;  // none: no badge
        bool badgeLive;
        std::size_t rows;
        int columns;
        std::optional<std::string> footer;  // none: no footer
        bool footerWarning;
        std::optional<std::string> empty;  // none: rows instead
    };
    const auto live5 = localSource(shownAt - 4, widgetRows(5));
    // An age of 200 s is 3.3 minutes, which the texts below round to 3.
    const auto stale5 = localSource(shownAt - 200, widgetRows(5));
    const auto live24 = localSource(shownAt - 4, widgetRows(24));
    const auto liveNone = localSource(shownAt - 4, {});
    // Ten rows stay in the data although access is revoked. The table expects none of them to
    // show, so it is the revocation that hides them and not a lack of rows.
    const auto revoked = localSource(shownAt - 4, widgetRows(10), true);
    const std::string dot = "\u00B7";
    // The row counts show the cap of a size: small keeps 3 of 5, medium 4 of 5 and extra large 20
    // of 24. Where the footer mentions the rest, it is the difference: 5 - 3 gives "+2 more" and
    // 24 - 20 gives "+4 more". Medium has no footer in its three rows, so its fifth server is
    // dropped without a note, as are the two that a live small widget leaves out.
    const Case cases[] = {
        {"small live", Family::small, live5, "5", true, 3, 0, std::nullopt, false, std::nullopt},
        {"small stale", Family::small, stale5, "5 " + dot + " 3m", false, 3, 0,
         "5 servers " + dot + " updated 3 min ago " + dot + " +2 more", true, std::nullopt},
        {"medium live", Family::medium, live5, "5", true, 4, 2, std::nullopt, false, std::nullopt},
        {"medium stale", Family::medium, stale5, "5 " + dot + " 3m", false, 4, 2, std::nullopt, false, std::nullopt},
        {"large live", Family::large, live5, "5", true, 5, 2, "5 servers " + dot + " updated just now", false,
         std::nullopt},
        {"extra large, 24", Family::extraLarge, live24, "24", true, 20, 4,
         "24 servers " + dot + " updated just now " + dot + " +4 more", false, std::nullopt},
        {"large, nothing running", Family::large, liveNone, "0", true, 0, 2,
         "Nothing is running " + dot + " updated just now", false, "Nothing is running."},
        {"small, no data", Family::small, std::nullopt, std::nullopt, false, 0, 0, "Nothing synced yet", true,
         "Open Lanternfig to start."},
        {"medium, no data", Family::medium, std::nullopt, std::nullopt, false, 0, 2, std::nullopt, false,
         "Open Lanternfig to start."},
        {"extra large, revoked", Family::extraLarge, revoked, "Removed", false, 0, 4,
         "This phone was removed from Work laptop", true, "Pair this phone again from the computer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = WidgetPresentation::make(entryWith(c.source), c.family);
        // Comparing optionals checks presence and wording at once. badgeLive and footerWarning are
        // looked at only when there is a badge or footer, so false in a row without one carries no
        // meaning.
        EXPECT_EQ(p.badge ? std::optional(p.badge->text) : std::nullopt, c.badge);
        if (p.badge) EXPECT_EQ(p.badge->live, c.badgeLive);
        EXPECT_EQ(p.rows.size(), c.rows);
        EXPECT_EQ(p.columns, c.columns);
        EXPECT_EQ(p.footer ? std::optional(p.footer->text) : std::nullopt, c.footer);
        if (p.footer) EXPECT_EQ(p.footer->warning, c.footerWarning);
        EXPECT_EQ(p.emptyState ? std::optional(p.emptyState->message) : std::nullopt, c.empty);
        EXPECT_EQ(p.spacing, c.family == Family::small ? 6 : 9);
        EXPECT_EQ(p.padding, c.family == Family::small ? 14 : 16);
    }
}

// Data aged 3 * 3600 s reads as 3h. The badge counts all 12 servers, though a medium widget lists
// fewer. The spoken label names the count twice because the status text it ends with starts with a
// count of its own.
TEST(WidgetPresentation, BadgeReadsHoursAndSaysOutOfDateToAssistiveTechnology) {
    const auto oldData = localSource(shownAt - 3 * 3600, widgetRows(12));
    const auto p = WidgetPresentation::make(entryWith(oldData), Family::medium);
    ASSERT_TRUE(p.badge);
    EXPECT_EQ(p.badge->text, "12 \u00B7 3h");
    EXPECT_EQ(p.badge->accessibleLabel, "12 servers, out of date, 12 servers \u00B7 updated 3 h ago");
    EXPECT_EQ(WidgetPresentation::make(entryWith(localSource(shownAt, widgetRows(2))), Family::small)
                  .badge->accessibleLabel,
              "2 servers");
    // A revoked source replaces the whole label, so no count is spoken even though this one would
    // be 0.
    auto revoked = localSource(shownAt, {}, true);
    EXPECT_EQ(WidgetPresentation::make(entryWith(revoked), Family::small).badge->accessibleLabel, "Access removed");
}

// Only web addresses open in a browser; anything else in the file (a local
// file, a script) leaves the row unclickable, though it can still be copied.
TEST(WidgetPresentation, RowsOpenOnlyWebAddressesAndNameThemselves) {
    const auto source = localSource(shownAt, {
                                                 widgetRow(3000, "Next.js"),
                                                 widgetRow(3001, "Secure", true, "HTTPS://localhost:3001"),
                                                 widgetRow(3002, "Postgres", false, ""),
                                                 widgetRow(3003, "Trap", false, "file:///etc/passwd"),
                                                 widgetRow(3004, "Script", false, "javascript:alert(1)"),
                                             });
    const auto p = WidgetPresentation::make(entryWith(source), Family::extraLarge);
    // Extra large has room for 20 rows, so all five stay and keep their order, and the checks
    // below can go by index. The assertion stops the test before an index could run past the end.
    ASSERT_EQ(p.rows.size(), 5u);
    EXPECT_EQ(p.rows[0].openURL, "http://localhost:3000");
    EXPECT_EQ(p.rows[0].accessibleLabel, "Port 3000, Next.js");
    EXPECT_EQ(p.rows[0].accessibleHint, "Opens in your browser");
    // The scheme is matched without regard to case, and the address is handed on as written,
    // capitals included.
    EXPECT_EQ(p.rows[1].openURL, "HTTPS://localhost:3001");
    EXPECT_EQ(p.rows[1].accessibleLabel, "Port 3001, Secure, reachable from other devices");
    // The row without an address, the file address and the script are treated alike. Their hint is
    // empty because it would promise an opening that cannot happen.
    for (std::size_t i : {2u, 3u, 4u}) {
        SCOPED_TRACE(p.rows[i].title);
        EXPECT_FALSE(p.rows[i].openURL);
        EXPECT_EQ(p.rows[i].accessibleHint, "");
    }
    // The copy text is what widgetRow made up for a row without an address, passed on unchanged.
    // The label is built from the port instead.
    EXPECT_EQ(p.rows[2].copyText, "localhost:3002");
    EXPECT_EQ(p.rows[2].copyLabel, "Copy address of port 3002");
}

}  // namespace
}  // namespace lanternfig

namespace lanternfig {
namespace {

// A hand-written file with megabytes of title must not cost seconds of text
// layout per frame: what is laid out is bounded, whole characters kept.
TEST(WidgetPresentation, LaysOutBoundedTexts) {
    std::string huge;
    // One round adds 7 bytes, as the accented letter takes two in UTF-8, so the title grows to 1.4
    // million bytes. That letter is also what a cut at an arbitrary byte could split in half.
    for (int i = 0; i < 200'000; ++i) huge += "Vite\u00E9 ";
    WidgetSource source = localSource(shownAt, {widgetRow(5173, huge)});
    source.name = huge;
    const auto p = WidgetPresentation::make(entryWith(source), WidgetContent::Family::large);
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_LE(p.rows[0].title.size(), WidgetPresentation::textLimit);
    EXPECT_TRUE(p.rows[0].title.starts_with("Vite\u00E9 Vite"));
    // The label wraps the shortened title in words such as "Port 5173, ", so it gets 64 bytes
    // beyond the limit. Sizes here are bytes, not characters.
    EXPECT_LE(p.rows[0].accessibleLabel.size(), WidgetPresentation::textLimit + 64);
    EXPECT_LE(p.headerName.size(), WidgetPresentation::textLimit);
}

}  // namespace
}  // namespace lanternfig
