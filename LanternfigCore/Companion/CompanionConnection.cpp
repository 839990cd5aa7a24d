#include "Companion/CompanionConnection.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "Companion/CompanionFraming.h"
#include "Companion/CompanionProtocol.h"
#include "Companion/UnixSocket.h"

namespace lanternfig {

namespace {

using ClientError = CompanionConnection::ClientError;
using UnixSocket::SocketError;
using CompanionFraming::FramingError;

CompanionResponse readResponse(int fd, UnixSocket::Deadline deadline) {
    return CompanionFraming::decodeResponse(CompanionFraming::readBody(fd, deadline));
}

ClientError rejection(const CompanionResponse& response) {
    return ClientError::rejected(response.error.value_or(CompanionResponse::ErrorCode::internalError),
                                 response.message.value_or(""));
}

}  // namespace

CompanionConnection::ClientError::ClientError(Kind kind, std::string code, std::string message, std::string text)
    : std::runtime_error(describe(kind, code, message, text)), kind_(kind), code_(std::move(code)),
      message_(std::move(message)), text_(std::move(text)) {}

std::string CompanionConnection::ClientError::describe(Kind kind, const std::string& code, const std::string& message,
                                                       const std::string& text) {
    switch (kind) {
        case Kind::unauthorized: return "unauthorized: " + message;
        case Kind::rejected: return "rejected (" + code + "): " + message;
        case Kind::protocolError: return "protocol error: " + text;
        case Kind::notInstalled: return "the Companion is not running";
        case Kind::timedOut: return "the Companion did not answer in time";
    }
    return "Companion client error";
}

CompanionResponse CompanionConnection::exchange(int fd, std::span<const std::uint8_t> frame,
                                                UnixSocket::Deadline deadline) {
    try {
        UnixSocket::writeAll(fd, frame, deadline);
    } catch (const SocketError& error) {
        // A server that answers without reading (busy, or refusing the caller)
        // may hang up before the request is written; its answer is already
        // waiting, so it is read rather than reported as a broken pipe.
        bool hungUp = error.kind() == SocketError::Kind::system &&
                      (error.errnum() == EPIPE || error.errnum() == ECONNRESET);
        if (!hungUp) throw;
        try {
            return readResponse(fd, deadline);
        } catch (const std::exception&) {
            throw error;
        }
    }
    return readResponse(fd, deadline);
}

CompanionConnection::CompanionConnection(std::vector<std::string> paths) : paths_(std::move(paths)) {
    // Without a usable folder the path stays empty, and every request fails as a protocol error.
    if (paths_.empty()) paths_.emplace_back();
}

CompanionConnection CompanionConnection::atHome(std::string_view home) {
    return CompanionConnection(CompanionProtocol::socketPaths(home));
}

UniqueFd CompanionConnection::connect(double timeout) const {
    for (std::size_t place = 0;; ++place) {
        try {
            return UnixSocket::connect(paths_[place], std::min(connectTimeout, timeout));
        } catch (const SocketError& error) {
            // A missing file, a file that is no socket, and a socket whose
            // Companion has exited: nothing listens here.
            bool nothingListens = error.kind() == SocketError::Kind::system &&
                                  (error.errnum() == ENOENT || error.errnum() == ENOTSOCK ||
                                   error.errnum() == ECONNREFUSED);
            if (!nothingListens) throw ClientError::protocolError(error.textForm());
            if (place + 1 == paths_.size()) throw ClientError::notInstalled();
        }
    }
}

CompanionResponse CompanionConnection::send(const CompanionRequest& request, double timeout) const {
    UnixSocket::Deadline deadline = UnixSocket::deadlineAfter(timeout);
    std::vector<std::uint8_t> frame;
    try {
        frame = CompanionFraming::encode(request);
    } catch (const FramingError& error) {
        throw ClientError::protocolError(error.textForm());
    }

    // The Companion reads this process's executable and environment in /proc
    // when it accepts the connection and again when the request is in, which
    // a process that forbids attaching (not dumpable) would hide.
    UniqueFd fd = connect(timeout);

    // Anyone who can write into the socket's folder could listen there; only a
    // server of our own user is told anything.
    auto server = UnixSocket::peerCredentials(fd.get());
    if (!server || server->uid != ::geteuid()) {
        throw ClientError::protocolError("foreignServer(" + (server ? std::to_string(server->uid) : "?") + ")");
    }

    std::optional<CompanionResponse> response;
    try {
        response = exchange(fd.get(), frame, deadline);
    } catch (const SocketError& error) {
        if (error.kind() == SocketError::Kind::timedOut) throw ClientError::timedOut();
        throw ClientError::protocolError(error.textForm());
    } catch (const FramingError& error) {
        throw ClientError::protocolError(error.textForm());
    }
    if (!response->ok && response->error == CompanionResponse::ErrorCode::unauthorized) {
        throw ClientError::unauthorized(response->message.value_or(""));
    }
    return *response;
}

CompanionStatus CompanionConnection::status(double timeout) const {
    CompanionResponse response =
        send(CompanionRequest(CompanionRequest::Op::status, std::nullopt, CompanionProtocol::newRequestID()), timeout);
    if (response.ok && response.status) return *response.status;
    throw rejection(response);
}

CompanionKillResult CompanionConnection::kill(std::string_view serverID, bool force, double timeout) const {
    auto op = force ? CompanionRequest::Op::forceKill : CompanionRequest::Op::kill;
    CompanionResponse response =
        send(CompanionRequest(op, std::string(serverID), CompanionProtocol::newRequestID()), timeout);
    if (response.ok && response.kill) return *response.kill;
    throw rejection(response);
}

}  // namespace lanternfig
