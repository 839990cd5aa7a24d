#pragma once

// Envelopes for transport tests: their body carries a number, so order and
// completeness can be checked at the far end.
#include <string>
#include <vector>

#include "Sync/Messages/SyncEnvelope.h"

namespace lanternfig::testing {

inline SyncEnvelope numberedEnvelope(const std::string& from, int number,
                                     SyncEnvelope::Kind kind = SyncEnvelope::Kind::tunnelData,
                                     std::optional<std::string> to = std::nullopt) {
    std::string text = std::to_string(number);
    return SyncEnvelope{SyncEnvelope::freshID(), kind, from, std::move(to),
                        std::vector<std::uint8_t>(text.begin(), text.end()), Timestamp::fromMilliseconds(1.8e12 + number)};
}

inline int envelopeNumber(const SyncEnvelope& envelope) {
    return std::stoi(std::string(envelope.body.begin(), envelope.body.end()));
}

}  // namespace lanternfig::testing
