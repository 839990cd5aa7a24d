#pragma once

#include "Sync/Trust/KeyringFailure.h"
#include "Sync/Trust/SecretStore.h"

namespace lanternfig {

// Whether a paired device's key can be read now: held or read, not in the
// keyring at all, or kept from us by the keyring (and why).
struct PairKeyHealth {
    enum class State { readable, missing, unreadable };
    State state = State::readable;
    KeyringFailure failure;  // unreadable

    static PairKeyHealth of(const SecretLookup& lookup) {
        switch (lookup.kind) {
        case SecretLookup::Case::found: return {};
        case SecretLookup::Case::notFound: return {State::missing, {}};
        case SecretLookup::Case::unavailable: return {State::unreadable, lookup.failure()};
        }
        return {};
    }

    bool operator==(const PairKeyHealth&) const = default;
};

}  // namespace lanternfig
