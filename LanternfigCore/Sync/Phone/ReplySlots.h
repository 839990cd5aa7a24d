#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Support/Uuid.h"
#include "Sync/Transport/AsyncStream.h"

namespace lanternfig {

// Requests waiting for their answers, by request id, each with the peer it
// was sent to: only that peer's answer resumes it. Each slot is resumed
// exactly once, by whoever takes it out of the map: the answer's handler
// with the answer, or the time-out with nothing. Ids are compared as UUID
// values, so an answer quoting the id in another case still finds its
// request. Not thread-safe: its owner's strand serialises it.
template <typename Answer>
class ReplySlots {
public:
    // What the waiter awaits: one value (the answer, or nothing at the
    // time-out), or the end of the stream when the owner went away.
    using Waiter = AsyncStream<std::optional<Answer>>;

    // Registers the slot; a second registration of an id replaces the first,
    // whose waiter then sees the end.
    Waiter open(Uuid id, std::string peer) {
        auto [waiter, slot] = Waiter::make();
        slots_.insert_or_assign(id, Slot{std::move(peer), std::move(slot)});
        return std::move(waiter);
    }

    // Takes the slot out and resumes it with `peer`'s answer; false when it
    // was no longer there or waits for another peer.
    bool resume(Uuid id, const std::string& peer, Answer answer) {
        auto found = slots_.find(id);
        if (found == slots_.end() || found->second.peer != peer) return false;
        take(found, std::move(answer));
        return true;
    }
    // Takes the slot out and resumes it with nothing (its time is up).
    bool expire(Uuid id) {
        auto found = slots_.find(id);
        if (found == slots_.end()) return false;
        take(found, std::nullopt);
        return true;
    }

    bool contains(Uuid id, const std::string& peer) const {
        auto found = slots_.find(id);
        return found != slots_.end() && found->second.peer == peer;
    }
    std::size_t size() const { return slots_.size(); }
    // The one request waiting for `peer`, when exactly one waits for it.
    std::optional<Uuid> only(const std::string& peer) const {
        std::optional<Uuid> one;
        for (const auto& [id, slot] : slots_) {
            if (slot.peer != peer) continue;
            if (one) return std::nullopt;
            one = id;
        }
        return one;
    }

private:
    struct Slot {
        std::string peer;
        typename Waiter::Continuation continuation;
    };

    void take(typename std::map<Uuid, Slot>::iterator found, std::optional<Answer> answer) {
        auto continuation = std::move(found->second.continuation);
        slots_.erase(found);
        continuation.yield(std::move(answer));
    }

    std::map<Uuid, Slot> slots_;
};

}  // namespace lanternfig
