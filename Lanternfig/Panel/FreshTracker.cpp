/*
 * Compares each list of ids with the set met so far and keeps the newcomers in fresh_ until a
 * scheduled action takes their batch out again. The first list after a finished scan, through seed
 * or mark, only fills known_.
 */
#include "FreshTracker.h"

#include <QTimer>

#include "TimerDelay.h"

namespace lanternfig {

FreshTracker::FreshTracker(Schedule schedule, QObject* parent) : QObject(parent), schedule_(std::move(schedule)) {
    if (!schedule_) {
        schedule_ = [](double seconds, QObject* context, std::function<void()> action) {
            QTimer::singleShot(TimerDelay::of(seconds), context, std::move(action));
        };
    }
}

void FreshTracker::seed(const std::vector<std::string>& ids, bool hasScanned) {
    if (known_ || !hasScanned) return;
    known_ = std::set<std::string>(ids.begin(), ids.end());
}

void FreshTracker::mark(const std::vector<std::string>& ids, bool hasScanned) {
    if (!hasScanned) return;
    if (!known_) {
        known_ = std::set<std::string>(ids.begin(), ids.end());
        return;
    }
    std::set<std::string> batch;
    for (const auto& id : ids) {
        // The insert reports false for a known id: with a and b known, the list a, b, c puts only
        // c in the batch.
        if (known_->insert(id).second) batch.insert(id);
    }
    if (batch.empty()) return;
    fresh_.insert(batch.begin(), batch.end());
    emit freshChanged();
    // Each batch goes on its own clock, whatever arrived after it.
    schedule_(highlightSeconds, this, [this, batch] {
        for (const auto& id : batch) fresh_.erase(id);
        emit freshChanged();
    });
}

}  // namespace lanternfig
