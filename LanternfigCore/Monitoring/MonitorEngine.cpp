/*
 * Runs each scan through the tracker, asks the policy for notifications, then filters the
 * tracker's state by the list options. The tracker and the policy keep state between scans, so
 * ingest is called once per scan, in time order. reapply only reads that state and can be called
 * whenever the options change.
 */
#include "Monitoring/MonitorEngine.h"

#include <algorithm>

#include "Monitoring/ListPresenter.h"

namespace lanternfig {

MonitorEngine::MonitorEngine(double goneRetention) : tracker_(goneRetention, 20), policy_(30, 3) {}

MonitorEngine::Output MonitorEngine::ingest(const std::vector<Server>& servers, Timestamp now,
                                            const ListOptions& options, const NotificationSettings& notifications,
                                            const std::set<std::uint16_t>& suppressPorts) {
    Output output;
    output.events = tracker_.update(servers, now);
    // Read before the flag is set on the next line, so only the first call is the baseline.
    output.isBaseline = !baselineDone_;
    baselineDone_ = true;
    // The baseline does not even reach the policy, so its cooldowns start clean.
    if (!output.isBaseline) {
        output.notifications = policy_.requests(output.events, now, notifications, options, suppressPorts);
    }
    // Taken after the update, so it already reflects this scan.
    output.all = tracker_.servers();
    output.visible = ListPresenter::apply(output.all, options);
    output.hiddenCount = ListPresenter::hiddenCount(output.all, options);
    std::copy_if(tracker_.recentlyGone().begin(), tracker_.recentlyGone().end(),
                 std::back_inserter(output.recentlyGone),
                 [&](const Server& server) { return ListPresenter::isVisible(server, options); });
    return output;
}

MonitorEngine::Presentation MonitorEngine::reapply(const ListOptions& options) const {
    auto all = tracker_.servers();
    return {ListPresenter::apply(all, options), ListPresenter::hiddenCount(all, options)};
}

}  // namespace lanternfig
