#pragma once

#include <string>
#include <variant>

#include "Companion/CompanionMessages.h"

namespace lanternfig {

// What a program knows of the Companion after asking for its status.
struct CompanionAvailability {
    enum class Kind {
        available,     // it answered; `status` holds what it said
        refused,       // it answered but does not accept this caller; `text` is its message
        unreachable,   // no usable answer; `text` says why
        unknown,       // nobody has asked yet
        notInstalled,  // nothing listens on the socket
    };

    Kind kind = Kind::unknown;
    CompanionStatus status;  // available only
    std::string text;        // refused and unreachable only

    static CompanionAvailability available(CompanionStatus status) { return {Kind::available, std::move(status), {}}; }
    static CompanionAvailability refused(std::string message) { return {Kind::refused, {}, std::move(message)}; }
    static CompanionAvailability unreachable(std::string reason) { return {Kind::unreachable, {}, std::move(reason)}; }
    static CompanionAvailability unknown() { return {}; }
    static CompanionAvailability notInstalled() { return {Kind::notInstalled, {}, {}}; }

    bool isAvailable() const { return kind == Kind::available; }
    // A fresh status differs from the last one whenever the uptime moved, so an
    // owner that notifies only on change still reports every answer.
    bool operator==(const CompanionAvailability&) const = default;
};

// Why a stop request got no result from the Companion.
struct CompanionFailure {
    enum class Kind {
        refused,       // it refused this caller; `message` is its own
        other,         // anything else; `message` says what (possibly empty)
        notInstalled,  // nothing listens on the socket
        timedOut,      // no answer within the stop's time-out
    };

    Kind kind = Kind::other;
    std::string message;

    static CompanionFailure refused(std::string message) { return {Kind::refused, std::move(message)}; }
    static CompanionFailure other(std::string message) { return {Kind::other, std::move(message)}; }
    static CompanionFailure notInstalled() { return {Kind::notInstalled, {}}; }
    static CompanionFailure timedOut() { return {Kind::timedOut, {}}; }

    bool operator==(const CompanionFailure&) const = default;
};

// The answer to a stop request: the Companion's report of what happened to the
// server (whatever the outcome, a refused or still-running stop included), or
// why there is no report.
using CompanionKillAnswer = std::variant<CompanionKillResult, CompanionFailure>;

}  // namespace lanternfig
