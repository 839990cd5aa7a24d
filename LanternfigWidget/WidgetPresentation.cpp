/*
 * Turns an entry and a size into the finished texts and layout numbers of the widget. make() first
 * gets the content for the size's capacity from WidgetContent; the badge, rows, empty message and
 * footer are then derived from that content and the size alone. No state is kept between calls, so
 * equal content in an equal size gives an equal presentation.
 */
#include "WidgetPresentation.h"

#include "Support/OutsideText.h"

namespace lanternfig {

namespace {

using Family = WidgetContent::Family;
using Kind = WidgetContent::Freshness::Kind;

// Minutes are used up to 89, then whole hours with the remainder dropped: 89 gives "89m", 90 gives
// "1h" and 150 gives "2h".
std::string staleAge(std::int64_t minutes) {
    return minutes <= 89 ? std::to_string(minutes) + "m" : std::to_string(minutes / 60) + "h";
}

std::optional<WidgetPresentation::Badge> badgeFor(const WidgetContent& content) {
    const auto& freshness = content.freshness;
    switch (freshness.kind) {
        case Kind::noData:
            return std::nullopt;
        case Kind::revoked:
            return WidgetPresentation::Badge{"Removed", "Access removed", false};
        case Kind::live:
            // The number is the content's total, not the count of rows laid out.
            return WidgetPresentation::Badge{std::to_string(content.total), std::to_string(content.total) + " servers",
                                             true};
        case Kind::stale:
            return WidgetPresentation::Badge{
                std::to_string(content.total) + " \u00B7 " + staleAge(freshness.minutes),
                std::to_string(content.total) + " servers, out of date, " + content.caption, false};
    }
    // Reached only by a value outside the enumerators; without a default case, a compiler can warn
    // when a new kind is not handled above.
    return std::nullopt;
}

WidgetPresentation::EmptyState emptyStateFor(Kind kind) {
    switch (kind) {
        case Kind::revoked:
            return {WidgetSymbol::lockOff, "Pair this phone again from the computer."};
        case Kind::noData:
            return {WidgetSymbol::sync, "Open Lanternfig to start."};
        case Kind::live:
        case Kind::stale:
            break;
    }
    return {WidgetSymbol::sleep, "Nothing is running."};
}

// The small size spends room on a footer only when there is something other than live data to
// report.
bool showsFooter(Family family, Kind kind) {
    switch (family) {
        case Family::large:
        case Family::extraLarge:
            return true;
        case Family::small:
            return kind != Kind::live;
        case Family::medium:
        case Family::accessoryRectangular:
            return false;
    }
    return false;
}

WidgetPresentation::Row rowFor(const WidgetServer& server) {
    WidgetPresentation::Row row;
    row.id = server.id;
    row.port = server.port;
    // Text laid out is bounded: a file can hold megabytes of title, which a
    // text layout would measure for seconds per frame.
    row.title = OutsideText::bounded(server.title, WidgetPresentation::textLimit);
    row.exposed = server.exposed;
    // Must come before the hint below, which is given only to rows whose address passed this test.
    if (server.openURL && server.openURL->isWebAddress()) row.openURL = server.openURL->text();
    // Unlike the title, the copy text is not shortened, since a cut address would be useless on
    // the clipboard.
    row.copyText = server.copyText;
    const std::string port = std::to_string(server.port);
    row.accessibleLabel = "Port " + port + ", " + row.title;
    if (server.exposed) row.accessibleLabel += ", reachable from other devices";
    if (row.openURL) row.accessibleHint = "Opens in your browser";
    row.copyLabel = "Copy address of port " + port;
    return row;
}

}  // namespace

WidgetPresentation WidgetPresentation::make(const WidgetEntryValue& entry, Family family, double staleAfter) {
    WidgetPresentation p;
    p.family = family;
    p.content = WidgetContent::make(entry.source, WidgetContent::capacity(family), entry.date, staleAfter);
    const bool small = family == Family::small;
    p.spacing = small ? 6 : 9;
    p.padding = small ? 14 : 16;
    // Small gives 0, extra large 4, and the other sizes 2.
    p.columns = small ? 0 : family == Family::extraLarge ? 4 : 2;
    p.headerName = OutsideText::bounded(p.content.sourceName, textLimit);
    p.badge = badgeFor(p.content);
    for (const WidgetServer& server : p.content.rows) p.rows.push_back(rowFor(server));
    // Judged by the rows that were kept, so the message and the tiles never appear together.
    if (p.rows.empty()) p.emptyState = emptyStateFor(p.content.freshness.kind);
    if (showsFooter(family, p.content.freshness.kind)) {
        std::string text = p.content.caption;
        // With three hidden rows the caption is followed by " · +3 more"; with none it stands
        // alone.
        if (p.content.hiddenCount >= 1) text += " \u00B7 +" + std::to_string(p.content.hiddenCount) + " more";
        p.footer = Footer{std::move(text), p.content.freshness.kind != Kind::live};
    }
    return p;
}

}  // namespace lanternfig
