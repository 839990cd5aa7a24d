#pragma once

#include "Sync/Trust/InMemorySecretStore.h"
#include "Sync/Trust/PairKeyStore.h"

namespace lanternfig {

// Pair keys in memory, for tests and for peers without a keyring: the same
// accounts as in the keyring, each operation under one lock.
class InMemoryPairKeyStore final : public PairKeyStore {
public:
    std::optional<SecretBytes> key(std::string_view deviceID) override { return secrets_.read(account(deviceID)); }
    void set(ByteView key, std::string_view deviceID) override { secrets_.write(key, account(deviceID)); }
    void remove(std::string_view deviceID) override { secrets_.remove(account(deviceID)); }

private:
    InMemorySecretStore secrets_;
};

}  // namespace lanternfig
