#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Messages/SyncBytes.h"

namespace lanternfig {

// The symmetric key shared with each paired device. No operation reports a
// failure: a key that cannot be read is missing, and the caller then behaves
// as if the device were not paired (it sends nothing sealed).
class PairKeyStore {
public:
    virtual ~PairKeyStore() = default;
    virtual std::optional<SecretBytes> key(std::string_view deviceID) = 0;
    virtual void set(ByteView key, std::string_view deviceID) = 0;
    virtual void remove(std::string_view deviceID) = 0;

    // "pairkey." and the device id, as it is: the keyring account of a pair key.
    static std::string account(std::string_view deviceID) { return "pairkey." + std::string(deviceID); }
};

}  // namespace lanternfig
