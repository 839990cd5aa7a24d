/*
 * Narrows device()'s lookup to peers that still count, and keeps no state of its own.
 */
#include "Sync/Trust/TrustStore.h"

namespace lanternfig {

std::optional<TrustedDevice> TrustStore::activeDevice(std::string_view id) {
    auto record = device(id);
    if (!record || !record->isActive() || !record->info.isConsistent()) return std::nullopt;
    return record;
}

}  // namespace lanternfig
