/*
 * Thins repeated updates down to those worth handing to the store: under the lock, new data is
 * compared with that of the last attempt, and the reload hook runs once the lock is released.
 */
#include "Widget/WidgetPublisher.h"

#include <algorithm>

namespace lanternfig {

WidgetPublisher::WidgetPublisher(WidgetStore store, double heartbeat, Clock clock, ReloadHook reload)
    : store_(std::move(store)), heartbeat_(heartbeat), clock_(std::move(clock)), reload_(std::move(reload)) {}

bool WidgetPublisher::sameContent(const WidgetData& a, const WidgetData& b) {
    if (a.themeID != b.themeID || a.sources.size() != b.sources.size()) return false;
    // The size check above keeps this from running past `b`; the same sources in another order
    // count as a change.
    return std::equal(a.sources.begin(), a.sources.end(), b.sources.begin(),
                      [](const WidgetSource& x, WidgetSource y) {
                          y.updatedAt = x.updatedAt;
                          return x == y;
                      });
}

bool WidgetPublisher::update(std::string themeID, std::vector<WidgetSource> sources) {
    return update(std::move(themeID), std::move(sources), clock_());
}

bool WidgetPublisher::update(std::string themeID, std::vector<WidgetSource> sources, Timestamp now) {
    bool written;
    {
        std::lock_guard guard(lock_);
        WidgetData data{std::move(themeID), std::move(sources)};
        // A clock set back gives a negative interval, which keeps unchanged
        // content waiting until the clock is again a heartbeat past the write.
        if (lastWritten_ && sameContent(*lastWritten_, data) && now - lastWriteAt_ < heartbeat_) return false;
        lastWriteAt_ = now;
        // Also false when the file already holds equal data, so no reload follows.
        written = store_.write(data);
        lastWritten_ = std::move(data);
    }
    // The mutex is not recursive: a hook calling `update` again would deadlock inside the block
    // above.
    if (written && reload_) reload_();
    return written;
}

}  // namespace lanternfig
