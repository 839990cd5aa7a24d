#pragma once

#include <string_view>

namespace lanternfig {

// Why the computer refused a phone's stop command. The order is the order of
// the validator's checks; each has the sentence the phone shows its user.
enum class CommandRejection {
    malformed,
    unknownDevice,
    revokedDevice,
    badSignature,
    wrongTarget,
    notYetValid,
    expired,
    lifetimeTooLong,
    replayed,
    rateLimited,
    invalidServerID,
    serverNotListed,
    signerMismatch,
};

std::string_view message(CommandRejection rejection);
// The case's name, for logs and tests.
std::string_view rawValue(CommandRejection rejection);

}  // namespace lanternfig
