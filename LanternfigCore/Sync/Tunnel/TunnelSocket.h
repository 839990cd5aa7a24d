#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>

#include "Sync/Messages/SyncBytes.h"

namespace lanternfig {

// One TCP connection that a tunnel end moves bytes through: to the shared
// server on the computer, from a local program on the phone. Its owner (the
// tunnel service or forwarder) drives it through these three calls, which may
// come from any thread, and hears from it through its callbacks.
class TunnelSocket {
public:
    struct Callbacks {
        // Every non-empty piece read (the owner cuts it into frames). The socket reads
        // no further until the returned awaitable completes: an owner whose
        // link to the peer has no room holds the connection back here. The
        // bytes stay valid until then, and no longer: the socket reads the
        // next piece into the same buffer.
        std::function<asio::awaitable<void>(ByteView bytes)> onData;
        // So many more of the bytes given to `send` were written to the connection.
        std::function<void(std::size_t bytes)> onWritten;
        // Exactly once, when the socket has finished, however that came about.
        std::function<void()> onClosed;
    };

    virtual ~TunnelSocket() = default;

    // Queues bytes for writing, in call order. The owner counts what is
    // queued and not yet written (onWritten), and ends a stream that lets too
    // much pile up.
    virtual void send(Bytes bytes) = 0;
    // Finishes now: what is still queued is not written.
    virtual void close() = 0;
    // Finishes once everything queued before it has been written.
    virtual void closeAfterFlushing() = 0;
};

}  // namespace lanternfig
