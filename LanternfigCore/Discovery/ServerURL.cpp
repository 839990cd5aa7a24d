/*
 * Picks one host from the addresses a server is bound to and builds its link or copy text from it,
 * going by the endpoint's stored scheme and port.
 */
#include "Discovery/ServerURL.h"

#include <algorithm>

namespace lanternfig::ServerURL {

std::string host(const std::vector<std::string>& addresses) {
    if (addresses.empty()) return "localhost";
    auto isLoopbackOrWildcard = [](const std::string& a) {
        return a == "0.0.0.0" || a == "::" || a.starts_with("127.");
    };
    if (std::any_of(addresses.begin(), addresses.end(), isLoopbackOrWildcard)) return "localhost";
    if (std::find(addresses.begin(), addresses.end(), "::1") != addresses.end()) return "[::1]";
    auto ipv4 = std::find_if(addresses.begin(), addresses.end(),
                             [](const std::string& a) { return a.find(':') == std::string::npos; });
    if (ipv4 != addresses.end()) return *ipv4;
    // Reached only when every address contains a colon; the brackets keep those colons apart from
    // the one before the port.
    return "[" + addresses.front() + "]";
}

std::optional<Url> url(const Endpoint& endpoint) {
    if (endpoint.scheme == Scheme::tcp) return std::nullopt;
    std::string text(rawValue(endpoint.scheme));
    text += "://" + host(endpoint.boundAddresses) + ":" + std::to_string(endpoint.port);
    return Url::parse(text);
}

std::string copyString(const Endpoint& endpoint) {
    if (auto u = url(endpoint)) return u->text();
    return host(endpoint.boundAddresses) + ":" + std::to_string(endpoint.port);
}

Exposure exposure(const std::vector<std::string>& boundAddresses) { return Endpoint::exposureOf(boundAddresses); }

}  // namespace lanternfig::ServerURL
