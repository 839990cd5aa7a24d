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

    // Completes once the way to `deviceID` has room for another envelope, so a
    // sender feeding a slow peer waits instead of piling envelopes up until
    // the connection gives up. A transport without a bounded queue completes
    // at once, as does one with no way to the device now. Never await it on
    // the task that drains this transport's own subscription: the peer may be
    // waiting for that task to read before it reads in turn.
    virtual asio::awaitable<void> awaitRoom(std::string_view deviceID);

    // The sync host says that the envelope `envelopeID` from `deviceID` opened
    // under that device's pair key, or completed a pairing exchange: the
    // connection it arrived on belongs to the device. A transport whose ways
    // cannot be claimed by a stranger ignores it.
    virtual void markProven(std::string_view deviceID, std::string_view envelopeID);

    // What became of the connection that the envelope `envelopeID` from
    // `deviceID` arrived on: still open, open and proven (see markProven),
    // or closed. `unknown` where the transport has no such connections (or
    // no longer remembers the envelope).
    enum class Carrier { unknown, open, proven, closed };
    virtual Carrier carrierOf(std::string_view deviceID, std::string_view envelopeID);
};

}  // namespace lanternfig
