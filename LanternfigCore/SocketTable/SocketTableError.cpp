/*
 * Builds the two kinds of error through named factories, each filling only the fields its kind
 * uses and leaving the others empty or zero. The text for what() is composed once, at
 * construction, from those same fields.
 */
#include "SocketTable/SocketTableError.h"

#include <cstring>

namespace lanternfig {

namespace {

std::string describe(SocketTableError::Kind kind, int errnoValue, const std::string& call, const std::string& message) {
    if (kind == SocketTableError::Kind::malformed) return "malformed socket table: " + message;
    return call + " failed: " + std::strerror(errnoValue) + " (errno " + std::to_string(errnoValue) + ")";
}

}  // namespace

// The base class is initialised first, so describe reads call and message before they are moved
// into the members.
SocketTableError::SocketTableError(Kind kind, int errnoValue, std::string call, std::string message)
    : std::runtime_error(describe(kind, errnoValue, call, message)),
      kind_(kind),
      errno_(errnoValue),
      call_(std::move(call)),
      message_(std::move(message)) {}

SocketTableError SocketTableError::unreadable(int errnoValue, std::string call) {
    return SocketTableError(Kind::unreadable, errnoValue, std::move(call), {});
}

SocketTableError SocketTableError::malformed(std::string message) {
    return SocketTableError(Kind::malformed, 0, {}, std::move(message));
}

}  // namespace lanternfig
