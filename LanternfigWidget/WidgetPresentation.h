#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Support/Url.h"
#include "Widget/WidgetContent.h"
#include "WidgetEntryValue.h"

namespace lanternfig {

// The symbols the widget draws; the view maps them to glyphs of its icon font.
enum class WidgetSymbol { productMark, network, copy, copied, lockOff, sync, sleep };

// Every decision about what the widget shows for one entry in one size:
// which parts appear, their texts, and which of the palette's colours they
// take. The view only lays this out.
struct WidgetPresentation {
    // The most bytes of a title or a name the view lays out: more than a
    // widget line ever shows.
    static constexpr std::size_t textLimit = 256;

    struct Badge {
        std::string text;
        std::string accessibleLabel;
        // Live data: the success colour and a glowing dot; else the warning colour.
        bool live = false;
    };

    struct Row {
        std::string id;
        std::uint16_t port = 0;
        std::string title;
        bool exposed = false;
        // Only http and https addresses; a row without one is not clickable.
        std::optional<std::string> openURL;
        std::string copyText;
        std::string accessibleLabel;
        std::string accessibleHint;  // empty when the row is not a link
        std::string copyLabel;

        bool operator==(const Row&) const = default;
    };

    struct EmptyState {
        WidgetSymbol symbol;
        std::string message;
    };

    struct Footer {
        std::string text;
        // Out of date, removed or never synced: the warning colour.
        bool warning = false;
    };

    WidgetContent::Family family = WidgetContent::Family::small;
    WidgetContent content;

    // Layout in points: between the parts of the column, and around it.
    double spacing = 6;
    double padding = 14;
    // Tiles per line; 0 for the small size's compact rows.
    int columns = 0;

    std::string headerName;
    std::optional<Badge> badge;
    std::vector<Row> rows;
    std::optional<EmptyState> emptyState;
    std::optional<Footer> footer;

    static WidgetPresentation make(const WidgetEntryValue& entry, WidgetContent::Family family,
                                   double staleAfter = 120);
};

}  // namespace lanternfig
