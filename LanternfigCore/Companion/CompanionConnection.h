#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Companion/CompanionMessages.h"
#include "Companion/UnixSocket.h"
#include "Support/UniqueFd.h"

namespace lanternfig {

// The caller's end of the Companion's socket: one fresh connection per request.
// Every operation blocks for about its timeout at most; never call it on a GUI thread.
class CompanionConnection {
public:
    class ClientError : public std::runtime_error {
    public:
        enum class Kind { unauthorized, rejected, protocolError, notInstalled, timedOut };

        static ClientError unauthorized(std::string message) {
            return ClientError(Kind::unauthorized, "", std::move(message), "");
        }
        static ClientError rejected(CompanionResponse::ErrorCode code, std::string message) {
            return ClientError(Kind::rejected, std::string(rawValue(code)), std::move(message), "");
        }
        static ClientError protocolError(std::string text) { return ClientError(Kind::protocolError, "", "", std::move(text)); }
        static ClientError notInstalled() { return ClientError(Kind::notInstalled, "", "", ""); }
        static ClientError timedOut() { return ClientError(Kind::timedOut, "", "", ""); }

        Kind kind() const { return kind_; }
        // rejected: the Companion's error code as its raw text.
        const std::string& code() const { return code_; }
        // unauthorized and rejected: the Companion's message, empty when it sent none.
        const std::string& message() const { return message_; }
        // protocolError: the text form of the underlying error, e.g. "system(13, connect)".
        const std::string& text() const { return text_; }

        bool operator==(const ClientError& other) const {
            return kind_ == other.kind_ && code_ == other.code_ && message_ == other.message_ && text_ == other.text_;
        }

    private:
        ClientError(Kind kind, std::string code, std::string message, std::string text);
        static std::string describe(Kind kind, const std::string& code, const std::string& message,
                                    const std::string& text);
        Kind kind_;
        std::string code_;
        std::string message_;
        std::string text_;
    };

    // The longest a connect may take, whatever the request's timeout.
    static constexpr double connectTimeout = 2.0;

    explicit CompanionConnection(std::string path) : paths_{std::move(path)} {}
    // The places to look, in order: a place where nothing listens (no socket,
    // or a socket its Companion left behind) sends the request on to the next.
    explicit CompanionConnection(std::vector<std::string> paths);
    // At the places both ends compute from `home` (CompanionProtocol::socketPaths);
    // when there is none, every request fails with protocolError("pathTooLong").
    static CompanionConnection atHome(std::string_view home);

    // The first place: where a Companion started now would serve.
    const std::string& path() const { return paths_.front(); }
    const std::vector<std::string>& paths() const { return paths_; }

    // One exchange; whatever single frame arrives is the answer, ok or not.
    // Throws ClientError. A server that runs as another user is refused before
    // anything is written to it.
    CompanionResponse send(const CompanionRequest& request, double timeout) const;
    CompanionStatus status(double timeout) const;
    // A refused, stale or still-running stop is a result, not an error.
    CompanionKillResult kill(std::string_view serverID, bool force, double timeout) const;

    // Writes one request frame on a connected socket and reads the one answer;
    // throws UnixSocket::SocketError or CompanionFraming::FramingError.
    static CompanionResponse exchange(int fd, std::span<const std::uint8_t> frame, UnixSocket::Deadline deadline);

private:
    // Connected to the first place where something listens; notInstalled
    // when nothing listens at any.
    UniqueFd connect(double timeout) const;

    std::vector<std::string> paths_;
};

}  // namespace lanternfig
