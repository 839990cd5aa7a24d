#pragma once

#include <string>
#include <string_view>

namespace lanternfig {

// What kept the keyring from answering, in the terms a user can act on.
enum class KeyringProblem {
    locked,               // the collection (or the item) is locked
    noDefaultCollection,  // the service runs, but no keyring is set up as the default
    noService,            // nothing answers for the Secret Service on the session bus
    refused,              // anything else the service or the library said
};

// Why a keyring call failed: the problem, and the library's own text (which
// names the failing call) for the details log. Never holds a secret.
struct KeyringFailure {
    KeyringProblem problem = KeyringProblem::refused;
    std::string detail;

    bool operator==(const KeyringFailure&) const = default;
};

// The sentences shown to a person about a keyring failure.
namespace KeyringText {

// "the keyring is locked", "no keyring is set up (no default collection)", …
// (lower case, no full stop: it stands inside the sentences below).
std::string_view problem(KeyringProblem problem);

// Sync could not start: what is wrong, what to do, and that it tries again.
std::string syncCannotStart(KeyringProblem problem);
// A pairing ended because its key could not be stored.
std::string pairKeyNotStored(KeyringProblem problem);
// A paired phone whose key cannot be read now (and so cannot connect).
std::string pairKeyUnreadable(KeyringProblem problem);
// A paired phone whose key is not in the keyring at all.
inline constexpr std::string_view pairKeyMissing =
    "Its pairing key is missing from the keyring, so it can't connect. Remove it and pair it again.";

}  // namespace KeyringText
}  // namespace lanternfig
