/*
 * Builds the widget's entry from the stored data and works out when it must be built again. Both
 * steps take the time as an argument, so a caller can use one clock reading for the two.
 */
#include "MacProvider.h"

#include <algorithm>
#include <cmath>

namespace lanternfig {

WidgetEntryValue MacProvider::entry(Timestamp at) const {
    return entry(store_ ? store_->read() : WidgetData::empty(), at);
}

WidgetEntryValue MacProvider::entry(const WidgetData& data, Timestamp at) {
    // The count covers all sources, the local one included.
    WidgetEntryValue value{at, data.themeID, std::nullopt, static_cast<int>(data.sources.size())};
    auto local = std::find_if(data.sources.begin(), data.sources.end(),
                              [](const WidgetSource& source) { return source.id == "local"; });
    if (local != data.sources.end()) value.source = *local;
    return value;
}

double MacProvider::refreshDelay(const WidgetEntryValue& entry, Timestamp now) {
    double delay = reloadAfter;
    // With no source, or a revoked one, nothing can turn stale, so the full delay holds.
    if (entry.source && !entry.source->revoked) {
        // Just past the limit: an age exactly at it still reads as live.
        const double untilStale = staleAfter - (now - entry.source->updatedAt) + 0.05;
        // Data 30 seconds old gives 120 - 30 + 0.05 = 90.05. Data 150 seconds old is already stale
        // and gives -29.95, so the delay stays at 120.
        if (std::isfinite(untilStale) && untilStale > 0) delay = std::min(delay, untilStale);
    }
    return delay;
}

}  // namespace lanternfig
