// Arbitrary bytes through the Companion's frame reader (over a real socket
// pair) and through both decoders. Whatever decodes must encode again to a
// frame that decodes to an equal record.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sys/socket.h>

#include "Companion/CompanionFraming.h"

using namespace lanternfig;

namespace {

template <typename Decode>
void checkRoundTrip(std::span<const std::uint8_t> body, Decode decode) {
    try {
        auto record = decode(body);
        std::vector<std::uint8_t> frame;
        try {
            frame = CompanionFraming::encode(record);
        } catch (const CompanionFraming::FramingError&) {
            return;  // the compact form of a number can be longer than the text it came from
        }
        if (CompanionFraming::length(std::span(frame).first(4)) != frame.size() - 4) std::abort();
        if (!(decode(std::span(frame).subspan(4)) == record)) std::abort();
    } catch (const CompanionFraming::FramingError& error) {
        if (error.kind() != CompanionFraming::FramingError::Kind::malformed) std::abort();
    }
}

void checkBody(std::span<const std::uint8_t> body) {
    checkRoundTrip(body, CompanionFraming::decodeRequest);
    checkRoundTrip(body, CompanionFraming::decodeResponse);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, std::min<std::size_t>(size, 70000));
    checkBody(input);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    UniqueFd reader(pair[0]);
    {
        UniqueFd writer(pair[1]);
        try {
            UnixSocket::writeAll(writer.get(), input, UnixSocket::deadlineAfter(1));
        } catch (const UnixSocket::SocketError&) {
            return 0;
        }
    }
    try {
        auto body = CompanionFraming::readBody(reader.get(), UnixSocket::deadlineAfter(1));
        if (body.size() > CompanionProtocol::maxMessageBytes) std::abort();
        checkBody(body);
    } catch (const CompanionFraming::FramingError& error) {
        if (error.kind() != CompanionFraming::FramingError::Kind::tooLarge) std::abort();
    } catch (const UnixSocket::SocketError& error) {
        if (error.kind() != UnixSocket::SocketError::Kind::closed) std::abort();
    }
    return 0;
}
