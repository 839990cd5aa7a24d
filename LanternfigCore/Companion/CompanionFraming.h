#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Companion/CompanionMessages.h"
#include "Companion/UnixSocket.h"

namespace lanternfig::CompanionFraming {

// A frame is a 4-byte big-endian body length followed by that many bytes of
// JSON; bodies above CompanionProtocol::maxMessageBytes are never written and
// never read.

class FramingError : public std::runtime_error {
public:
    enum class Kind { tooLarge, truncated, malformed };

    static FramingError tooLarge(std::size_t length) { return FramingError(Kind::tooLarge, length); }
    static FramingError truncated() { return FramingError(Kind::truncated, 0); }
    static FramingError malformed() { return FramingError(Kind::malformed, 0); }

    Kind kind() const { return kind_; }
    // For tooLarge: the offending body length.
    std::size_t length() const { return length_; }
    // "tooLarge(65537)", "truncated", "malformed".
    std::string textForm() const;

    bool operator==(const FramingError& other) const { return kind_ == other.kind_ && length_ == other.length_; }

private:
    FramingError(Kind kind, std::size_t length);
    static std::string textForm(Kind kind, std::size_t length);
    Kind kind_;
    std::size_t length_;
};

inline constexpr std::size_t headerBytes = 4;

// Header and compact JSON; tooLarge when the JSON exceeds the limit. Text that
// is not valid UTF-8 (a process name can hold any bytes) is written with
// replacement characters rather than failing.
std::vector<std::uint8_t> encodeJson(const Json& json);

template <typename Record>
std::vector<std::uint8_t> encode(const Record& record) {
    return encodeJson(toJson(record));
}

// The body length a header announces: truncated unless exactly 4 bytes,
// tooLarge above the limit. 0 is a valid length.
std::size_t length(std::span<const std::uint8_t> header);

// Any failure to parse or decode the body is malformed.
CompanionRequest decodeRequest(std::span<const std::uint8_t> body);
CompanionResponse decodeResponse(std::span<const std::uint8_t> body);

// Reads one frame's body against one deadline for the whole frame. Fails with
// UnixSocket::SocketError (timedOut, closed, system) or FramingError; an
// announced length above the limit stops before the body is read.
std::vector<std::uint8_t> readBody(int fd, UnixSocket::Deadline deadline);

}  // namespace lanternfig::CompanionFraming
