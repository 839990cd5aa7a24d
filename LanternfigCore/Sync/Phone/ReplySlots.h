#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <utility>

#include "Support/Uuid.h"
#include "Sync/Transport/AsyncStream.h"

namespace lanternfig {

// Requests waiting for their answers, by request id. Each slot is resumed
// exactly once, by whoever takes it out of the map: the answer's handler with
// the answer, or the time-out with nothing. Ids are compared as UUID values,
// so an answer quoting the id in another case still finds its request. Not
// thread-safe: its owner's strand serialises it.
template <typename Answer>
class ReplySlots {
public:
    // What the waiter awaits: one value (the answer, or nothing at the
    // time-out), or the end of the stream when the owner went away.
    using Waiter = AsyncStream<std::optional<Answer>>;

    // Registers the slot; a second registration of an id replaces the first,
    // whose waiter then sees the end.
    Waiter open(Uuid id) {
        auto [waiter, slot] = Waiter::make();
        slots_.insert_or_assign(id, std::move(slot));
        return std::move(waiter);
    }

    // Takes the slot out and resumes it; false when it was no longer there.
    bool resume(Uuid id, std::optional<Answer> answer) {
        auto found = slots_.find(id);
        if (found == slots_.end()) return false;
        auto slot = std::move(found->second);
        slots_.erase(found);
        slot.yield(std::move(answer));
        return true;
    }

    bool contains(Uuid id) const { return slots_.count(id) != 0; }
    std::size_t size() const { return slots_.size(); }
    // The one waiting request, when exactly one waits.
    std::optional<Uuid> only() const {
        if (slots_.size() != 1) return std::nullopt;
        return slots_.begin()->first;
    }

private:
    std::map<Uuid, typename Waiter::Continuation> slots_;
};

}  // namespace lanternfig
