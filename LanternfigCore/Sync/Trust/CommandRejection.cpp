/*
 * Maps each refusal to two texts: a sentence for the phone's user, which may be shared by several
 * reasons, and a name that tells every reason apart. Both functions return views of string
 * literals, so the result stays valid for the whole run.
 */
#include "Sync/Trust/CommandRejection.h"

namespace lanternfig {

std::string_view message(CommandRejection rejection) {
    switch (rejection) {
        case CommandRejection::malformed: return "The command was unreadable.";
        case CommandRejection::unknownDevice: return "This phone isn't paired with this computer.";
        case CommandRejection::revokedDevice: return "This phone's access was revoked.";
        // Both reasons read the same to the user; rawValue still tells a failed signature from a
        // signed issuer that differs from the signer.
        case CommandRejection::badSignature:
        case CommandRejection::signerMismatch: return "The command's signature didn't verify.";
        case CommandRejection::wrongTarget: return "The command was meant for a different computer.";
        case CommandRejection::notYetValid: return "The command is dated in the future. Check both devices' clocks.";
        case CommandRejection::expired: return "The command expired before it arrived. Try again.";
        case CommandRejection::lifetimeTooLong: return "The command's lifetime was too long.";
        case CommandRejection::replayed: return "This command was already used.";
        case CommandRejection::rateLimited: return "Too many stop requests in a short time.";
        // An id of the wrong form cannot be on the list either, so one sentence fits both.
        case CommandRejection::invalidServerID:
        case CommandRejection::serverNotListed: return "That server isn't on this computer's list any more.";
    }
    // Reached just for a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a new reason lacks its case here.
    return "The command was unreadable.";
}

std::string_view rawValue(CommandRejection rejection) {
    switch (rejection) {
        case CommandRejection::malformed: return "malformed";
        case CommandRejection::unknownDevice: return "unknownDevice";
        case CommandRejection::revokedDevice: return "revokedDevice";
        case CommandRejection::badSignature: return "badSignature";
        case CommandRejection::wrongTarget: return "wrongTarget";
        case CommandRejection::notYetValid: return "notYetValid";
        case CommandRejection::expired: return "expired";
        case CommandRejection::lifetimeTooLong: return "lifetimeTooLong";
        case CommandRejection::replayed: return "replayed";
        case CommandRejection::rateLimited: return "rateLimited";
        case CommandRejection::invalidServerID: return "invalidServerID";
        case CommandRejection::serverNotListed: return "serverNotListed";
        case CommandRejection::signerMismatch: return "signerMismatch";
    }
    // No reason bears this name, so a stray value stands out here, whereas message words it like a
    // malformed command.
    return "unknown";
}

}  // namespace lanternfig
