#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Messages/SyncBytes.h"
#include "Sync/Trust/KeyringFailure.h"
#include "Sync/Trust/SecretStore.h"

namespace lanternfig {

// The symmetric key shared with each paired device. A key that cannot be
// read is missing to `key`, and the caller then behaves as if the device
// were not paired (it sends nothing sealed); `lookup` tells why. Storing
// says when it failed: a pairing whose key was not stored is no pairing.
class PairKeyStore {
public:
    virtual ~PairKeyStore() = default;
    virtual std::optional<SecretBytes> key(std::string_view deviceID) = 0;
    // Nothing when the key was stored; else why not.
    virtual std::optional<KeyringFailure> set(ByteView key, std::string_view deviceID) = 0;
    virtual void remove(std::string_view deviceID) = 0;
    // The key, or whether it is missing or cannot be read now. By default
    // what `key` says, as found or not found.
    virtual SecretLookup lookup(std::string_view deviceID) {
        auto found = key(deviceID);
        return found ? SecretLookup::found(std::move(*found)) : SecretLookup::notFound();
    }

    // "pairkey." and the device id, as it is: the keyring account of a pair key.
    static std::string account(std::string_view deviceID) { return "pairkey." + std::string(deviceID); }
};

}  // namespace lanternfig
