/*
 * Builds the what() text of the two phone errors from their case and description, and keeps both
 * values beside it for callers that decide by them.
 */
#include "Sync/Phone/PhoneClientErrors.h"

#include <utility>

namespace lanternfig {

namespace {

// The switch has no default, so compilers that warn about unhandled enumerators point out a newly
// added case; the last return serves values outside the enum.
std::string stopWhat(StopError::Case c, const std::string& description) {
    switch (c) {
        case StopError::Case::signingFailed: return "stop command could not be signed: " + description;
        case StopError::Case::notPaired: return "not paired with that computer";
        case StopError::Case::cancelled: return "signing was cancelled";
        case StopError::Case::noAnswer: return "the computer did not answer";
    }
    return "stop failed";
}

std::string tunnelWhat(TunnelError::Case c, const std::string& description) {
    switch (c) {
        case TunnelError::Case::denied: return description;
        case TunnelError::Case::signingFailed: return "tunnel request could not be signed: " + description;
        case TunnelError::Case::notPaired: return "not paired with that computer";
        case TunnelError::Case::cancelled: return "signing was cancelled";
        case TunnelError::Case::noAnswer: return "the computer did not answer";
        case TunnelError::Case::couldNotListen: return "could not listen on the loopback interface";
    }
    return "tunnel failed";
}

}  // namespace

// The base is initialised before the members, so stopWhat still reads the full description before
// it is moved into description_.
StopError::StopError(Case c, std::string description)
    : std::runtime_error(stopWhat(c, description)), case_(c), description_(std::move(description)) {}

TunnelError::TunnelError(Case c, std::string description)
    : std::runtime_error(tunnelWhat(c, description)), case_(c), description_(std::move(description)) {}

}  // namespace lanternfig
