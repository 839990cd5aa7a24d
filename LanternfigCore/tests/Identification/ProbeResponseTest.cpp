/*
 * Tests two parts of probing that need no network: building a response head from raw header lines,
 * and deciding which hosts and socket addresses count as local. The first test feeds lines one at
 * a time into a fresh head and compares what has gathered in it. The second puts host names, then
 * filled-in socket addresses, through stateless checks.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include "Identification/LocalAddress.h"
#include "Identification/URLSessionProber.h"

namespace lanternfig {
namespace {

using Headers = std::map<std::string, std::string>;

// The blank line ends a head, but completes it only for a final status. After 103 or 100 the next
// status line starts over, so the Link field of the 103 is gone from the result. A status line
// without a code leaves 0, and its blank line completes nothing.
TEST(ProbeResponse, HeaderLines) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        Headers headers;
        int status;
        bool complete;
    } cases[] = {
        {"names lowercased, values trimmed and kept",
         {"HTTP/1.1 200 OK\r\n", "Content-Type:  Text/HTML \r\n", "X-Powered-By: Next.js\r\n", "\r\n"},
         {{"content-type", "Text/HTML"}, {"x-powered-by", "Next.js"}}, 200, true},
        {"repeated fields are joined",
         {"HTTP/1.1 200 OK\r\n", "Set-Cookie: XSRF-TOKEN=1\r\n", "set-cookie: laravel_session=2\r\n"},
         {{"set-cookie", "XSRF-TOKEN=1, laravel_session=2"}}, 200, false},
        {"an interim response is forgotten",
         {"HTTP/1.1 103 Early Hints\r\n", "Link: </a.css>\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Server: x\r\n"},
         {{"server", "x"}}, 200, false},
        {"interim heads alone never complete a head",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 100 Continue\r\n", "\r\n"}, {}, 100, false},
        {"the final head after interim ones completes",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n", "\r\n"}, {}, 404, true},
        {"a status line without a code",
         {"HTTP/1.1 OK\r\n", "\r\n"}, {}, 0, false},
        {"folded continuation lines join the field before",
         {"HTTP/1.1 200 OK\r\n", "X-Long: first\r\n", "\t second\r\n"}, {{"x-long", "first second"}}, 200, false},
        {"lines without a name are skipped",
         {"HTTP/1.1 200 OK\r\n", "garbage\r\n", ": empty name\r\n", "X-Empty:\r\n"}, {{"x-empty", ""}}, 200,
         false},
        {"bytes that are not UTF-8 become replacement characters",
         {"HTTP/1.1 200 OK\r\n", "Server: caf\xE9\r\n"}, {{"server", "caf\xEF\xBF\xBD"}}, 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeResponse::Head head;
        // Order matters: a folded line such as "\t second" has no name and can only join the field
        // added just before it, giving "first second".
        for (const auto& line : c.lines) head.add(line);
        EXPECT_EQ(head.headers, c.headers);
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.complete, c.complete);
    }
}

TEST(LocalAddress, WhichHostsAProbeMayReach) {
    struct Case {
        std::string host;
        bool literal;
        bool loopback;
    } cases[] = {
        {"localhost", true, true},       {"127.0.0.1", true, true},      {"127.3.2.1", true, true},
        {"::1", true, true},             {"::ffff:127.0.0.1", true, true}, {"0.0.0.0", true, false},
        {"192.168.1.20", true, false},   {"fe80::1", true, false},       {"[::1]", false, false},
        {"example.com", false, false},   {"localhost.", false, false},   {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalAddress::isLiteralHost(c.host), c.literal) << c.host;
        EXPECT_EQ(LocalAddress::isLoopbackHost(c.host), c.loopback) << c.host;
    }

    // The family must be set, because a callee that gets a plain sockaddr pointer has only that
    // field to tell IPv4 from IPv6.
    auto v4 = [](const char* text) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, text, &address.sin_addr);
        return address;
    };
    auto v6 = [](const char* text) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &address.sin6_addr);
        return address;
    };
    const sockaddr_in loopback = v4("127.0.0.9"), documentation = v4("192.0.2.77");
    const sockaddr_in6 loopback6 = v6("::1"), mapped = v6("::ffff:127.0.0.1"), documentation6 = v6("2001:db8::77");
    EXPECT_TRUE(LocalAddress::isOwnAddress(reinterpret_cast<const sockaddr*>(&loopback)));
    EXPECT_TRUE(LocalAddress::isOwnAddress(reinterpret_cast<const sockaddr*>(&loopback6)));
    EXPECT_TRUE(LocalAddress::isOwnAddress(reinterpret_cast<const sockaddr*>(&mapped)));
    EXPECT_FALSE(LocalAddress::isOwnAddress(reinterpret_cast<const sockaddr*>(&documentation)));
    EXPECT_FALSE(LocalAddress::isOwnAddress(reinterpret_cast<const sockaddr*>(&documentation6)));
    EXPECT_FALSE(LocalAddress::isOwnAddress(nullptr));
}

}  // namespace
}  // namespace lanternfig
