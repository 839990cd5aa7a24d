/*
 * Reads a D-Bus address entry by entry, split at ';', and each unix entry key by key, split at
 * ','. Splitting comes before unescaping, so %2c or %3b inside a value does not act as a
 * separator. The search ends at the first unix entry that names a socket or is malformed.
 */
#include "Shortcuts/BusAddress.h"

#include <cctype>

namespace lanternfig::BusAddress {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// A value with its %XX escapes undone; nothing when one is cut short or not hex.
std::optional<std::string> unescaped(std::string_view value) {
    std::string text;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '%') {
            text += value[at];
            continue;
        }
        // Two characters must follow the '%': in "%2" the index 0 + 2 reaches the size 2, so it is
        // refused. "%2f" passes and gives 2 * 16 + 15 = 47, a '/'.
        if (at + 2 >= value.size()) return std::nullopt;
        const int high = hexValue(value[at + 1]), low = hexValue(value[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        text += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return text;
}

}  // namespace

std::optional<Socket> localSocket(std::string_view address) {
    while (!address.empty()) {
        const auto end = address.find(';');
        std::string_view entry = address.substr(0, end);
        // end + 1 drops the ';' as well. For npos that sum would wrap to 0, remove nothing and
        // repeat the last entry.
        address.remove_prefix(end == std::string_view::npos ? address.size() : end + 1);
        const auto colon = entry.find(':');
        if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") continue;
        std::optional<Socket> socket;
        std::string guid;
        std::string_view keys = entry.substr(colon + 1);
        while (!keys.empty()) {
            const auto comma = keys.find(',');
            const std::string_view pair = keys.substr(0, comma);
            keys.remove_prefix(comma == std::string_view::npos ? keys.size() : comma + 1);
            const auto equals = pair.find('=');
            if (equals == std::string_view::npos) return std::nullopt;
            const std::string_view key = pair.substr(0, equals);
            if (key != "path" && key != "abstract" && key != "guid") continue;
            auto value = unescaped(pair.substr(equals + 1));
            if (!value || value->empty()) return std::nullopt;
            if (key == "guid") {
                guid = std::move(*value);
            } else if (!socket) {
                socket = Socket{std::move(*value), key == "abstract", {}};
            }
        }
        if (!socket) continue;
        // Set after the loop because guid may stand before or after the path in its entry.
        socket->guid = std::move(guid);
        return socket;
    }
    return std::nullopt;
}

}  // namespace lanternfig::BusAddress
