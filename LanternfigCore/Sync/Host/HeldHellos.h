#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Timestamp.h"

namespace lanternfig {

// Which hellos of the paired phones the host answers now, and which wait.
// Anyone can say hello in a paired phone's name (its id travels in the
// clear) and every answer costs a signature, so each phone is answered at
// most once per `interval`; but no hello goes unanswered: one that comes
// within the interval of its phone's last answer is held, and when the
// interval ends it and every other hello held for that phone meanwhile are
// answered together, one snapshot signed once and sent on each connection
// that asked. Bookkeeping only: the host signs, sends and runs the timers.
class HeldHellos {
public:
    // Connections held per phone: as many as the local transport keeps open
    // at once, so that a stranger who opens connection after connection in
    // the phone's name only ever pushes out closed ones.
    static constexpr std::size_t maxAskersPerPhone = 64;

    // One hello to answer: on the connection it came by when the transport
    // names it, otherwise by the hello's envelope id.
    struct Asker {
        std::string envelopeID;
        std::optional<std::uint64_t> way;
        bool operator==(const Asker&) const = default;
    };

    struct Arrival {
        // Take the phone's askers now and answer them.
        bool answerNow = false;
        // Held: start the phone's timer for this many seconds. Nothing while
        // its timer runs already (or when answered now).
        std::optional<double> startTimer;
        bool operator==(const Arrival&) const = default;
    };

    explicit HeldHellos(double interval) : interval_(interval) {}

    // A hello from the paired phone `phone`. `wayOpen` is asked only when
    // the phone already holds maxAskersPerPhone askers.
    Arrival arrived(const std::string& phone, Asker asker, Timestamp now,
                    const std::function<bool(std::uint64_t)>& wayOpen);
    // Seconds until the phone's held hellos are due, 0 when they are;
    // nothing when none is held.
    std::optional<double> dueIn(std::string_view phone, Timestamp now) const;
    // The phone's held askers, for answering now: the phone counts as
    // answered at `now`.
    std::vector<Asker> take(std::string_view phone, Timestamp now);
    // The phone's timer has ended (a later hold starts a new one).
    void timerEnded(std::string_view phone);
    // A phone no longer paired, or a host that stops: nothing is kept.
    void forget(std::string_view phone);
    void clear() { phones_.clear(); }

    std::size_t heldFor(std::string_view phone) const;

private:
    struct Phone {
        std::optional<Timestamp> answeredAt;
        std::vector<Asker> held;  // in the order they first asked
        bool timing = false;
    };

    bool due(const Phone& phone, Timestamp now) const;
    static void hold(Phone& phone, Asker asker, const std::function<bool(std::uint64_t)>& wayOpen);

    double interval_;
    std::map<std::string, Phone, std::less<>> phones_;
};

}  // namespace lanternfig
