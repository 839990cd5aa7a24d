/*
 * Feeds ProcNetTcp::parse literal text in the format of /proc/net/tcp and tcp6 and checks the
 * sockets or the error that come out. The caller passes the address family, which decides both how
 * wide an address must be and which file name an error mentions. Rows that are well formed but not
 * listening are dropped quietly, while a malformed row fails the whole parse.
 */
#include "SocketTable/ProcNetTcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <bit>

namespace lanternfig {
namespace {

// Addresses in these files are 32-bit words printed in host order; the
// fixtures are those of a little-endian machine.
constexpr bool littleEndian = std::endian::native == std::endian::little;

const char* header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(ProcNetTcpParse, ListeningSocketsOfBothFiles) {
    if (!littleEndian) GTEST_SKIP() << "fixtures are little-endian";
    std::string v4 = std::string(header) +
        "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 123456 1 0000000000000000 100 0 0 10 0\n"
        "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2222 1 0000000000000000 100 0 0 10 0\n"
        "   2: 0100007F:0BB8 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 123457 1 0000000000000000 20 4 30 10 -1\n"
        "   3: 0100007F:0000 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 3333 1 0000000000000000 100 0 0 10 0\n";
    // An IPv6 address is four words, each reversed on its own: the last word 01000000 gives ::1,
    // and a third word FFFF0000 gives the ::ffff: prefix. Port 1F90 is 8080 and 20FB is 8443.
    std::string v6 = std::string(header) +
        "   0: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 7777 1 0000000000000000 100 0 0 10 0\n"
        "   1: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000    33        0 8888 1 0000000000000000 100 0 0 10 0\n"
        "   2: 0000000000000000FFFF00000100007F:20FB 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 9999 1 0000000000000000 100 0 0 10 0\n";
    auto a = ProcNetTcp::parse(v4, AF_INET);
    auto b = ProcNetTcp::parse(v6, AF_INET6);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(a[0].addressText(), "127.0.0.1");
    EXPECT_EQ(a[0].port, 3000);
    EXPECT_EQ(a[0].inode, 123456u);
    EXPECT_EQ(a[0].uid, 1000u);
    EXPECT_EQ(a[1].addressText(), "0.0.0.0");
    EXPECT_EQ(a[1].port, 22);
    EXPECT_EQ(b[0].addressText(), "::1");
    EXPECT_EQ(b[1].addressText(), "::");
    EXPECT_EQ(b[1].port, 8080);
    EXPECT_EQ(b[1].uid, 33u);
    EXPECT_EQ(b[2].addressText(), "::ffff:127.0.0.1");
    EXPECT_EQ(b[2].port, 8443);
    // A header without rows means no sockets, unlike an empty file, which is an error.
    EXPECT_TRUE(ProcNetTcp::parse(header, AF_INET).empty());
}

TEST(ProcNetTcpParse, MalformedTextNamesTheFileAndLine) {
    const std::string row = "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 123456\n";
    struct Case {
        const char* what;
        std::string text;
        int family;
        std::string message;
    } cases[] = {
        {"empty file", "", AF_INET, "/proc/net/tcp has no header line"},
        {"no header", row, AF_INET, "/proc/net/tcp has no header line"},
        {"too few fields", std::string(header) + "   0: 0100007F:0BB8 00000000:0000 0A\n", AF_INET,
         "bad line 2 of /proc/net/tcp"},
        {"IPv4 row in the IPv6 file", std::string(header) + row, AF_INET6, "bad line 2 of /proc/net/tcp6"},
        {"bad hex", std::string(header) + row + "   1: 0100007G:0BB8 00000000:0000 0A 0:0 0:0 0 1000 0 5\n", AF_INET,
         "bad line 3 of /proc/net/tcp"},
        {"inode not a number", std::string(header) + "   0: 0100007F:0BB8 00000000:0000 0A 0:0 0:0 0 1000 0 x\n", AF_INET,
         "bad line 2 of /proc/net/tcp"},
    };
    for (const auto& c : cases) {
        try {
            ProcNetTcp::parse(c.text, c.family);
            ADD_FAILURE() << c.what << ": parsed";
        } catch (const SocketTableError& error) {
            // The text carries no file name, so tcp or tcp6 in the message can only come from the
            // family passed in.
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
    }
}

}  // namespace
}  // namespace lanternfig
