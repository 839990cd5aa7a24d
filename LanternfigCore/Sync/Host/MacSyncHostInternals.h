#pragma once

// What the host's source files share and no caller sees.
#include <optional>
#include <string>

#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Host/MacSyncHost.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Pairing/AgreementKey.h"

namespace lanternfig {

// One pairing attempt: from the phone's commit until it completes or ends.
struct MacSyncHost::Session {
    std::string id;       // chosen by the phone
    std::string phoneID;  // the device that committed
    Bytes macNonce;
    Bytes commitment;
    AgreementKey agree;  // this attempt's own key-agreement key
    std::optional<SecretBytes> key;     // once the reveal was accepted
    std::optional<DeviceInfo> phone;
    std::optional<std::string> code;
    std::optional<bool> local;  // the user's verdict
    bool peer = false;          // the phone accepted
    std::string lastEnvelopeID;  // the phone's latest message of the attempt
    std::string commitEnvelopeID;  // the envelope that carried the commit
    // The pair key is in the store (from the user's confirmation on); the
    // key it replaced for a phone paired before, to put back when the
    // attempt ends without completing.
    bool keyStored = false;
    std::optional<SecretBytes> replacedKey;
};

// Runs `operation(host)` (returning an awaitable) on the host's strand for a
// caller on any executor; the host stays alive until it is done.
template <typename Operation>
auto MacSyncHost::onStrand(Operation operation) {
    return actor_.run([self = shared_from_this(), operation = std::move(operation)]() mutable {
        return operation(*self);
    });
}

}  // namespace lanternfig
