#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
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

    // As `send`, but by the way the envelope `requestID` from `envelope.to`
    // came, whatever way `send` would take to that device now: a device back
    // on a new connection hears the answer to its hello there. A transport
    // with one way to each device sends it as `send` does.
    virtual asio::awaitable<void> answer(SyncEnvelope envelope, std::string_view requestID);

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

    // The sync host says that the envelope `envelopeID` from `deviceID` was
    // both the device's own (it opened under the pair key, or completed a
    // pairing) and fresh (it passed a check a copy cannot: a command id not
    // used before, a tunnel request recorded, a tunnel frame in sequence): the
    // way it arrived by belongs to the device. A transport whose ways cannot
    // be claimed by a stranger ignores it.
    virtual void markProven(std::string_view deviceID, std::string_view envelopeID);

    // What became of the connection that the envelope `envelopeID` from
    // `deviceID` arrived on: still open, open and proven (see markProven),
    // or closed. `unknown` where the transport has no such connections (or
    // no longer remembers the envelope).
    enum class Carrier { unknown, open, proven, closed };
    virtual Carrier carrierOf(std::string_view deviceID, std::string_view envelopeID);

    // The connection the envelope `envelopeID` from `deviceID` arrived on, as
    // a number no other connection of this transport is given: an answer
    // held back for a while (a hello answered at the end of its second)
    // still finds that connection once the transport has long forgotten the
    // envelope. Nothing where the transport has no such connections (or no
    // longer remembers the envelope): answer by the envelope's id then.
    using Way = std::uint64_t;
    virtual std::optional<Way> wayOf(std::string_view deviceID, std::string_view envelopeID);
    // Whether the connection `way` is still open.
    virtual bool wayOpen(Way way);
    // As `send`, but on the connection `way` alone; false, and nothing is
    // sent, once that connection has closed.
    virtual asio::awaitable<bool> answerOn(SyncEnvelope envelope, Way way);
    // The sync host holds a hello that came by the connection `way` and owes
    // it an answer within `seconds` (at the end of its phone's second, and a
    // margin for the answer to be written): until then a transport that
    // closes unproven connections to make room for newcomers closes others
    // first.
    virtual void holdForAnswer(Way way, double seconds);
};

}  // namespace lanternfig
