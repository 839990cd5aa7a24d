/*
 * Sums reports under one lock until take() drains them; add() returns true for the first report
 * after each drain.
 */
#include "ActivityInbox.h"

namespace lanternfig {

bool ActivityInbox::add(int allowed, int denied, int stopped, const QString& line) {
    std::lock_guard guard(lock_);
    pending_.allowed += allowed;
    pending_.denied += denied;
    pending_.stopped += stopped;
    if (!line.isEmpty()) lines_.push_back(line);
    while (static_cast<int>(lines_.size()) > lineLimit_) lines_.pop_front();
    return !std::exchange(announced_, true);
}

ActivityInbox::Batch ActivityInbox::take() {
    std::lock_guard guard(lock_);
    Batch batch = std::exchange(pending_, Batch{});
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) batch.lines.push_back(*line);
    lines_.clear();
    // Reset under the same lock as the drain, so a report arriving later asks for a new wake-up.
    announced_ = false;
    return batch;
}

}  // namespace lanternfig
