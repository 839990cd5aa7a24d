#pragma once

#include <optional>

#include "Support/Timestamp.h"
#include "Widget/WidgetData.h"
#include "Widget/WidgetStore.h"
#include "WidgetEntryValue.h"

namespace lanternfig {

// Turns the widget data file into the entry the widget draws. Keeps no state
// besides where the file is: every entry reads the file afresh, so a missing,
// partial or corrupt file simply gives the no-data entry.
class MacProvider {
public:
    // The longest an entry is shown without reading the file again, whatever
    // the folder watch says.
    static constexpr double reloadAfter = 120;
    // Data older than this is shown as out of date.
    static constexpr double staleAfter = 120;

    // Without a store (no data folder can be determined) every entry is the
    // no-data entry.
    explicit MacProvider(std::optional<WidgetStore> store) : store_(std::move(store)) {}

    const std::optional<WidgetStore>& store() const { return store_; }

    WidgetEntryValue entry(Timestamp at) const;

    // The entry for data already read: its theme, its first "local" source.
    static WidgetEntryValue entry(const WidgetData& data, Timestamp at);

    // Seconds from `now` until the entry must be drawn again: when live data
    // turns stale, so the widget never vouches for data it cannot, and at the
    // latest after `reloadAfter`.
    static double refreshDelay(const WidgetEntryValue& entry, Timestamp now);

private:
    std::optional<WidgetStore> store_;
};

}  // namespace lanternfig
