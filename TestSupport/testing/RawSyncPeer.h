#pragma once

// A peer on the local network that speaks the sync frames by hand over a
// plain blocking socket, from a loopback address of its own choosing (IPv4,
// or IPv6 where the test gave its loopback more addresses): a stranger, or a
// phone whose every byte a test decides.
#include <poll.h>
#include <sys/socket.h>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Sync/Messages/SyncEnvelope.h"
#include "Sync/Transport/SyncFraming.h"

namespace lanternfig::testing {

class RawSyncPeer {
public:
    RawSyncPeer(asio::io_context& io, const asio::ip::tcp::endpoint& at, const std::string& source) : socket_(io) {
        socket_.open(at.protocol());
        socket_.bind({asio::ip::make_address(source), 0});
        socket_.connect(at);
    }
    void sendBytes(const std::vector<std::uint8_t>& bytes) { asio::write(socket_, asio::buffer(bytes)); }
    void send(const SyncEnvelope& envelope) { sendBytes(SyncFraming::encode(encodeSyncEnvelope(envelope)).value()); }
    // The next envelope the other side wrote; nothing once it closed (or after 30 s of silence).
    std::optional<SyncEnvelope> receive() {
        // A blocking read would wait for good: asio waits again when the receive time-out strikes.
        pollfd readable{socket_.native_handle(), POLLIN, 0};
        if (::poll(&readable, 1, 30'000) != 1) return std::nullopt;
        std::uint8_t header[SyncFraming::headerBytes];
        asio::error_code error;
        asio::read(socket_, asio::buffer(header), error);
        if (error) return std::nullopt;
        const std::size_t length = (std::size_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        std::string body(length, '\0');
        asio::read(socket_, asio::buffer(body), error);
        if (error) return std::nullopt;
        return decodeSyncEnvelope(body);
    }
    // The next envelope that is not the computer's advert.
    std::optional<SyncEnvelope> receivePastAdverts() {
        std::optional<SyncEnvelope> received;
        while ((received = receive()) && received->kind == SyncEnvelope::Kind::advert) {
        }
        return received;
    }
    // Reads past whatever the other side still writes, until it closes (within 30 s).
    bool closedByTheOtherSide() {
        while (receive()) {
        }
        pollfd readable{socket_.native_handle(), POLLIN, 0};
        if (::poll(&readable, 1, 30'000) != 1) return false;
        char byte;
        asio::error_code error;
        socket_.read_some(asio::buffer(&byte, 1), error);
        return error == asio::error::eof || error == asio::error::connection_reset;
    }
    // Whether the other side has closed the connection (what it wrote before
    // may still wait unread); never waits.
    bool hungUp() {
        pollfd closed{socket_.native_handle(), POLLRDHUP, 0};
        return ::poll(&closed, 1, 0) == 1 && (closed.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    std::size_t available() {
        asio::error_code ignored;
        return socket_.available(ignored);
    }
    asio::ip::tcp::socket& socket() { return socket_; }

private:
    asio::ip::tcp::socket socket_;
};

}  // namespace lanternfig::testing
