#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"

namespace lanternfig::ServerURL {

// The host to write for a server's bound addresses: loopback and wildcards
// become "localhost", "::1" becomes "[::1]", else the first IPv4 address, else
// the first address in brackets.
std::string host(const std::vector<std::string>& boundAddresses);

// "scheme://host:port" with the port always written and no path; nothing for tcp.
std::optional<Url> url(const Endpoint& endpoint);

// The URL's text when there is one, else "host:port".
std::string copyString(const Endpoint& endpoint);

Exposure exposure(const std::vector<std::string>& boundAddresses);

}  // namespace lanternfig::ServerURL
