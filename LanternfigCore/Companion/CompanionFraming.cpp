/*
 * Converts messages to and from length-prefixed JSON frames and reads frame bodies from a socket.
 * Outgoing records pass through encodeJson(); incoming bytes go through readBody(), which checks
 * the header with length(), and then to a decode function. The size limit is enforced in both
 * directions, and parse or decode failures surface as one malformed error.
 */
#include "Companion/CompanionFraming.h"

#include "Support/JsonParsing.h"

namespace lanternfig::CompanionFraming {

namespace {

Json parse(std::span<const std::uint8_t> body) {
    auto json = json::tryParse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!json) throw FramingError::malformed();
    return std::move(*json);
}

// Shared by both decoders: a body that is valid JSON but has the wrong shape ends as malformed,
// just like one that does not parse.
template <typename Decode>
auto decodeWith(std::span<const std::uint8_t> body, Decode decode) {
    Json json = parse(body);
    try {
        return decode(json);
    } catch (const DecodingError&) {
        throw FramingError::malformed();
    } catch (const Json::exception&) {
        throw FramingError::malformed();
    }
}

}  // namespace

FramingError::FramingError(Kind kind, std::size_t length)
    : std::runtime_error("framing error: " + textForm(kind, length)), kind_(kind), length_(length) {}

std::string FramingError::textForm() const { return textForm(kind_, length_); }

std::string FramingError::textForm(Kind kind, std::size_t length) {
    switch (kind) {
        case Kind::tooLarge: return "tooLarge(" + std::to_string(length) + ")";
        case Kind::truncated: return "truncated";
        case Kind::malformed: return "malformed";
    }
    return "unknown";
}

std::vector<std::uint8_t> encodeJson(const Json& json) {
    std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The size is measured after the dump because replacement characters can make the text longer
    // than the original bytes.
    if (text.size() > CompanionProtocol::maxMessageBytes) throw FramingError::tooLarge(text.size());
    auto n = static_cast<std::uint32_t>(text.size());
    std::vector<std::uint8_t> frame;
    frame.reserve(headerBytes + text.size());
    // Most significant byte first: a body of 300 bytes gets the header 0, 0, 1, 44.
    frame.push_back(static_cast<std::uint8_t>(n >> 24));
    frame.push_back(static_cast<std::uint8_t>(n >> 16));
    frame.push_back(static_cast<std::uint8_t>(n >> 8));
    frame.push_back(static_cast<std::uint8_t>(n));
    frame.insert(frame.end(), text.begin(), text.end());
    return frame;
}

std::size_t length(std::span<const std::uint8_t> header) {
    if (header.size() != headerBytes) throw FramingError::truncated();
    // Each byte is widened before the shift, so a high first byte cannot run into the sign bit of
    // an int. Header 0, 0, 1, 44 gives 256 + 44 = 300.
    std::size_t n = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) | (std::size_t{header[2]} << 8) |
                    std::size_t{header[3]};
    if (n > CompanionProtocol::maxMessageBytes) throw FramingError::tooLarge(n);
    return n;
}

CompanionRequest decodeRequest(std::span<const std::uint8_t> body) {
    return decodeWith(body, [](const Json& json) { return companionRequestFromJson(json); });
}

CompanionResponse decodeResponse(std::span<const std::uint8_t> body) {
    return decodeWith(body, [](const Json& json) { return companionResponseFromJson(json); });
}

std::vector<std::uint8_t> readBody(int fd, UnixSocket::Deadline deadline) {
    auto header = UnixSocket::readExactly(fd, headerBytes, deadline);
    // length() throws before the second read starts, so an oversized announcement never leads to a
    // read of that size. Both reads share the deadline, so a slow header leaves less time for the
    // body.
    return UnixSocket::readExactly(fd, length(header), deadline);
}

}  // namespace lanternfig::CompanionFraming
