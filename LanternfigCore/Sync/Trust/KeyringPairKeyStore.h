/*
 * Passes each pair key call on to a shared secret store, under the account name derived from the
 * device id.
 */
#pragma once

#include <memory>

#include "Sync/Trust/PairKeyStore.h"
#include "Sync/Trust/SecretStore.h"

namespace lanternfig {

// Pair keys in the keyring, one item per device ("pairkey.<device id>").
class KeyringPairKeyStore final : public PairKeyStore {
public:
    // The store must not be null: every method dereferences it unchecked.
    explicit KeyringPairKeyStore(std::shared_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {}

    std::optional<SecretBytes> key(std::string_view deviceID) override { return secrets_->read(account(deviceID)); }
    std::optional<KeyringFailure> set(ByteView key, std::string_view deviceID) override {
        return secrets_->store(key, account(deviceID));
    }
    void remove(std::string_view deviceID) override { secrets_->remove(account(deviceID)); }
    // Replaces the inherited version, which goes through key and would turn an unavailable keyring
    // into notFound.
    SecretLookup lookup(std::string_view deviceID) override { return secrets_->lookup(account(deviceID)); }

private:
    std::shared_ptr<SecretStore> secrets_;
};

}  // namespace lanternfig
