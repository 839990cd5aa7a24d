#pragma once

#include <asio/awaitable.hpp>

#include <string_view>

#include "Sync/Transport/AsyncStream.h"
#include "Sync/Messages/SyncEnvelope.h"

namespace lanternfig {

using EnvelopeStream = AsyncStream<SyncEnvelope>;

// What the sync host and the phone client move envelopes through; they never
// see sockets, discovery or mailboxes.
class SyncTransport {
public:
    virtual ~SyncTransport() = default;

    // Hands the envelope over for delivery to `to`, or to every connected peer
    // when `to` is absent. Completes once it is handed over (written, queued or
    // published), never after an answer. Each implementation says when it throws.
    virtual asio::awaitable<void> send(SyncEnvelope envelope) = 0;

    // A fresh stream of incoming envelopes; each call adds one more. Which
    // envelopes a stream receives, and when it ends, each implementation says.
    virtual EnvelopeStream subscribe(std::string_view deviceID) = 0;
};

}  // namespace lanternfig
