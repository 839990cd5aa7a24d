/*
 * Bounds peer text for events with the host's own name limit.
 */
#include "Sync/Host/MacHostEvent.h"

#include "Sync/Local/ServiceRecord.h"

namespace lanternfig {

std::string reportedPeerText(std::string_view text) {
    return printablePeerText(text, peerNameLimit);
}

}  // namespace lanternfig
