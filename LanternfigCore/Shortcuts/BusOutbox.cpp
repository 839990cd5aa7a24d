/*
 * Queues each sender's messages apart and deals them out in turn. `put` and `takeInto` share one
 * rule: a sender stands in `turns_` exactly once while its queue holds something, and has no queue
 * otherwise, so the unchecked `find` in `takeInto` succeeds.
 */
#include "Shortcuts/BusOutbox.h"

#include <utility>

namespace lanternfig {

bool BusOutbox::put(const std::string& sender, std::string bytes, bool mayDrop) {
    auto [at, fresh] = queues_.try_emplace(sender);
    Queue& queue = at->second;
    // One message always fits, however large: the share bounds a backlog.
    if (mayDrop && !queue.messages.empty() && queue.bytes + bytes.size() > mostPerSender_) {
        ++droppedCount_;
        if (fresh) queues_.erase(at);
        return false;
    }
    if (queue.messages.empty()) turns_.push_back(sender);
    queue.bytes += bytes.size();
    bytes_ += bytes.size();
    queue.messages.push_back(std::move(bytes));
    return true;
}

void BusOutbox::takeInto(std::string& out, std::size_t room) {
    std::size_t appended = 0;
    while (appended < room && !turns_.empty()) {
        const auto at = queues_.find(turns_.front());
        turns_.pop_front();
        Queue& queue = at->second;
        const std::size_t size = queue.messages.front().size();
        out += queue.messages.front();
        queue.messages.pop_front();
        queue.bytes -= size;
        bytes_ -= size;
        appended += size;
        if (queue.messages.empty()) {
            queues_.erase(at);
        } else {
            // The sender left `turns_` above and rejoins at the back: with two messages from A and
            // one from B, the output is A, B, A.
            turns_.push_back(at->first);
        }
    }
}

}  // namespace lanternfig
