#pragma once

#include "Sync/Trust/InMemorySecretStore.h"
#include "Sync/Trust/PairKeyStore.h"

namespace lanternfig {

// Pair keys in memory, for tests and for peers without a keyring: the same
// accounts as in the keyring, each operation under one lock.
class InMemoryPairKeyStore final : public PairKeyStore {
public:
    std::optional<SecretBytes> key(std::string_view deviceID) override { return secrets_.read(account(deviceID)); }
    std::optional<KeyringFailure> set(ByteView key, std::string_view deviceID) override {
        return secrets_.store(key, account(deviceID));
    }
    void remove(std::string_view deviceID) override { secrets_.remove(account(deviceID)); }
    SecretLookup lookup(std::string_view deviceID) override { return secrets_.lookup(account(deviceID)); }
    // As a locked keyring would (for tests): nothing can be read or stored.
    void setUnavailable(std::optional<std::string> status, KeyringProblem problem = KeyringProblem::locked) {
        secrets_.setUnavailable(std::move(status), problem);
    }

private:
    InMemorySecretStore secrets_;
};

}  // namespace lanternfig
