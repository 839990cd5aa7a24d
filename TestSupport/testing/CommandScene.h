/*
 * Sets up keys, ids and a fixed clock for command tests. A test pairs both phones into its trust
 * store, builds a command, changes fields if it wants, and then signs it, since the signature
 * covers the command as passed.
 */
#pragma once

#include <memory>
#include <set>
#include <string>

#include "Sync/Trust/CommandValidator.h"
#include "Sync/Trust/InMemoryTrustStore.h"
#include "Sync/Crypto/SoftwareSigner.h"

namespace lanternfig::testing {

// A computer, two paired phones, and stop commands signed as a phone makes them.
struct CommandScene {
    static constexpr const char* macID = "b18b86ce1389e46de87aa4a5131ce83c";
    static constexpr const char* listedServer = "00112233aabbccdd";
    const Timestamp now = Timestamp::fromSeconds(1700000000);

    SoftwareSigner phoneA = SoftwareSigner::generate();
    SoftwareSigner phoneB = SoftwareSigner::generate();
    // Derived from the key above, so the phones must stay declared before their ids: members are
    // initialised in declaration order.
    std::string idA = DeviceInfo::deriveID(phoneA.publicKey());
    std::string idB = DeviceInfo::deriveID(phoneB.publicKey());
    std::set<std::string, std::less<>> listed{listedServer};

    void pairBoth(TrustStore& trust) const {
        // Paired an hour before `now`, at 1699996400.
        trust.add(DeviceInfo::make("A", DeviceRole::phone, phoneA.publicKey()), now - 3600);
        trust.add(DeviceInfo::make("B", DeviceRole::phone, phoneB.publicKey()), now - 3600);
    }

    RemoteCommand command(const std::string& id) const {
        // The two times are 1700000000 and 1700000060, a span of one minute.
        return RemoteCommand{id, idA, macID, listedServer, false, now, now + 60};
    }

    SignedMessage signedByA(const RemoteCommand& c) const {
        return SignedMessage::sign(c, SignedDomain::command, idA, phoneA);
    }
};

}  // namespace lanternfig::testing
