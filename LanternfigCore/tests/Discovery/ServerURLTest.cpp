/*
 * Checks how a listener's bound addresses, scheme and port become the address offered to a person.
 * One table drives three steps over the same endpoint: choose a host, build a URL from it, and
 * give the text to copy, which falls back to host:port where a tcp endpoint has no URL.
 */
#include "Discovery/ServerURL.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

TEST(ServerURL, HostUrlAndCopyText) {
    struct Case {
        std::vector<std::string> addresses;
        Scheme scheme;
        std::uint16_t port;
        // An IPv6 host is expected in brackets already, so that the port's colon cannot be read as
        // part of the address.
        std::string host;
        std::optional<std::string> url;
        std::string copy;
    } cases[] = {
        {{"127.0.0.1", "::1"}, Scheme::http, 5173, "localhost", "http://localhost:5173", "http://localhost:5173"},
        {{"::1"}, Scheme::https, 8443, "[::1]", "https://[::1]:8443", "https://[::1]:8443"},
        {{"0.0.0.0"}, Scheme::http, 80, "localhost", "http://localhost:80", "http://localhost:80"},
        {{"::"}, Scheme::http, 443, "localhost", "http://localhost:443", "http://localhost:443"},
        {{"192.168.1.9", "::1"}, Scheme::http, 8000, "[::1]", "http://[::1]:8000", "http://[::1]:8000"},
        {{"fe80::1", "192.168.1.9"}, Scheme::http, 8000, "192.168.1.9", "http://192.168.1.9:8000",
         "http://192.168.1.9:8000"},
        {{"fe80::1", "2001:db8::2"}, Scheme::https, 9000, "[fe80::1]", "https://[fe80::1]:9000",
         "https://[fe80::1]:9000"},
        {{}, Scheme::http, 3000, "localhost", "http://localhost:3000", "http://localhost:3000"},
        {{"127.0.0.1"}, Scheme::tcp, 5432, "localhost", std::nullopt, "localhost:5432"},
    };
    for (const auto& c : cases) {
        Endpoint e{c.port, c.scheme, Endpoint::exposureOf(c.addresses), c.addresses};
        EXPECT_EQ(ServerURL::host(c.addresses), c.host) << c.copy;
        auto url = ServerURL::url(e);
        EXPECT_EQ(url ? std::optional(url->text()) : std::nullopt, c.url) << c.copy;
        EXPECT_EQ(ServerURL::copyString(e), c.copy);
    }
}

}  // namespace
}  // namespace lanternfig
