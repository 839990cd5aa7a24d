#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support/Timestamp.h"
#include "Widget/WidgetData.h"
#include "Widget/WidgetStore.h"

namespace lanternfig {

// Decides after every scan whether the widget data file is written: at once
// when what the widget shows changed, and otherwise only once `heartbeat`
// seconds have passed since the last write, so the widget's freshness caption
// stays true without waking it every few seconds. One instance per
// application, shared by reference; every call holds one lock for its whole
// length, file write included.
class WidgetPublisher {
public:
    using Clock = std::function<Timestamp()>;
    // Asks the widget to reload; called only after a real write, outside the lock.
    using ReloadHook = std::function<void()>;

    static constexpr double applicationHeartbeat = 60;

    WidgetPublisher(WidgetStore store, double heartbeat, Clock clock = Timestamp::now, ReloadHook reload = {});

    WidgetPublisher(const WidgetPublisher&) = delete;
    WidgetPublisher& operator=(const WidgetPublisher&) = delete;

    // True when this call wrote the file. The data and time are recorded before
    // the write whatever its outcome, so a failed write is retried only when
    // the content changes or the heartbeat falls due again.
    bool update(std::string themeID, std::vector<WidgetSource> sources, Timestamp now);
    // The same at the injected clock's time.
    bool update(std::string themeID, std::vector<WidgetSource> sources);

    const WidgetStore& store() const { return store_; }
    double heartbeat() const { return heartbeat_; }

    // Equal in everything but the sources' scan times.
    static bool sameContent(const WidgetData& a, const WidgetData& b);

private:
    const WidgetStore store_;
    const double heartbeat_;
    const Clock clock_;
    const ReloadHook reload_;

    std::mutex lock_;
    std::optional<WidgetData> lastWritten_;
    // The distant past until the first write attempt.
    Timestamp lastWriteAt_ = Timestamp::fromSeconds(-6.3e10);
};

}  // namespace lanternfig
