// Netlink sock_diag replies built byte by byte from the kernel's documented
// layout (netlink header, then inet_diag_msg), independent of the parser's
// own structure definitions.
#include "SocketTable/SockDiag.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace lanternfig {
namespace {

// Message types and flags of the netlink protocol, written out as numbers so that a wrong constant
// in the parser can't cancel itself out here.
constexpr std::uint16_t typeError = 2, typeDone = 3, typeSockDiag = 20;
constexpr std::uint16_t flagMulti = 0x2, flagDumpInterrupted = 0x10;
constexpr std::uint8_t stateListen = 10, stateEstablished = 1;

// Builds one datagram by appending messages in call order; each call returns the builder so that
// calls can be chained. The default sequence 7 is the one the tests pass to parseDump, so another
// value makes an answer that belongs to a different request.
class Datagram {
public:
    explicit Datagram(std::uint32_t sequence = 7) : sequence_(sequence) {}

    Datagram& message(std::uint16_t type, const std::vector<std::uint8_t>& payload, std::uint16_t flags = flagMulti,
                      std::optional<std::uint32_t> lengthOverride = {}) {
        // Taken before the buffer grows, because the header's fields are written relative to this
        // message and not to the start of the datagram.
        const std::size_t start = bytes_.size();
        bytes_.resize(start + 16, 0);
        // The length covers header and payload but not the padding: a 2-byte payload gives 18,
        // though the message takes up 20 bytes. An override makes the header disagree with what
        // follows.
        put(start, static_cast<std::uint32_t>(lengthOverride.value_or(16 + payload.size())));
        put(start + 4, type);
        put(start + 6, flags);
        put(start + 8, sequence_);
        // Padding to a multiple of 4 comes after the payload, so that the next message starts
        // where a netlink reader looks for it.
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        while (bytes_.size() % 4) bytes_.push_back(0);
        return *this;
    }

    Datagram& listener(std::uint8_t family, const std::string& address, std::uint16_t port, std::uint32_t inode,
                       std::uint32_t uid = 1000, std::uint8_t state = stateListen, std::size_t extra = 8) {
        // 72 bytes is the fixed inet_diag_msg; extra is room for attributes behind it. With the
        // default 8, a whole message is 16 + 72 + 8 = 96 bytes.
        std::vector<std::uint8_t> m(72 + extra, 0);
        m[0] = family;
        m[1] = state;
        // The port is in network order, high byte first: 3000 becomes 0B B8. The uid and inode
        // below are copied in host order.
        m[4] = static_cast<std::uint8_t>(port >> 8);
        m[5] = static_cast<std::uint8_t>(port & 0xFF);
        // Writes 4 bytes for IPv4 and 16 for IPv6; the rest of the address field stays zero.
        inet_pton(family, address.c_str(), m.data() + 8);
        std::memcpy(m.data() + 64, &uid, 4);
        std::memcpy(m.data() + 68, &inode, 4);
        if (extra >= 8) m[72] = 5, m[74] = 8;  // an attribute the parser may ignore
        return message(typeSockDiag, m);
    }

    // Code 0 ends the dump normally, and a negative errno ends it as failed.
    Datagram& done(std::int32_t error = 0) { return message(typeDone, int32(error)); }
    Datagram& error(std::int32_t error) {
        auto payload = int32(error);
        payload.resize(4 + 16, 0);  // the request's header follows the code
        return message(typeError, payload, 0);
    }
    // Adds bytes without a header or padding, to leave a datagram that stops partway through a
    // message.
    Datagram& raw(std::vector<std::uint8_t> more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }

    std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    static std::vector<std::uint8_t> int32(std::int32_t value) {
        std::vector<std::uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    }
    // The type of the value sets how many bytes are written, 2 for type and flags, 4 for length
    // and sequence. memcpy keeps host order, which netlink headers use.
    template <typename T>
    void put(std::size_t at, T value) {
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }

    std::uint32_t sequence_;
    std::vector<std::uint8_t> bytes_;
};

TEST(SockDiagParse, ListeningSocketsAcrossDatagramsInKernelOrder) {
    auto first = Datagram()
                     .listener(AF_INET, "127.0.0.1", 3000, 111)
                     .listener(AF_INET, "0.0.0.0", 22, 112, 0)
                     .listener(AF_INET, "127.0.0.1", 3000, 113, 1000, stateEstablished)  // not a listener
                     .listener(AF_INET, "127.0.0.1", 0, 114)                             // no port
                     .bytes();
    // The first datagram has no end marker, so the dump continues here. The first listener has no
    // attributes at all, so a body of exactly 72 bytes must be accepted.
    auto second = Datagram()
                      .listener(AF_INET6, "::1", 3000, 121, 1000, stateListen, 0)
                      .listener(AF_INET6, "::ffff:127.0.0.1", 8443, 122)
                      .message(1, {})  // NLMSG_NOOP
                      .done()
                      .listener(AF_INET6, "::", 9999, 123)  // after the end: not part of the dump
                      .bytes();
    auto sockets = SockDiag::parseDump({first, second}, 7);
    // Two sockets from each datagram: the established one, the one with port 0 and the one after
    // the end marker are left out.
    ASSERT_EQ(sockets.size(), 4u);
    struct Expected {
        int family;
        std::uint16_t port;
        std::string address;
        std::uint64_t inode;
        std::uint32_t uid;
    } expected[] = {
        {AF_INET, 3000, "127.0.0.1", 111, 1000},
        {AF_INET, 22, "0.0.0.0", 112, 0},
        {AF_INET6, 3000, "::1", 121, 1000},
        {AF_INET6, 8443, "::ffff:127.0.0.1", 122, 1000},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sockets[i].family, expected[i].family) << i;
        EXPECT_EQ(sockets[i].port, expected[i].port) << i;
        EXPECT_EQ(sockets[i].addressText(), expected[i].address) << i;
        EXPECT_EQ(sockets[i].inode, expected[i].inode) << i;
        EXPECT_EQ(sockets[i].uid, expected[i].uid) << i;
    }
    // An end marker alone is a complete dump with no sockets, not an error.
    EXPECT_TRUE(SockDiag::parseDump({Datagram().done().bytes()}, 7).empty());
}

TEST(SockDiagParse, CutOrInterruptedDumpsAreErrorsNeverShorterLists) {
    auto good = Datagram().listener(AF_INET, "127.0.0.1", 3000, 1).bytes();
    auto cutMessage = good;
    // The header still says 96 bytes but only 76 are left, so the message runs past its datagram.
    cutMessage.resize(good.size() - 20);
    auto shortMessage = Datagram().message(typeSockDiag, std::vector<std::uint8_t>(40, 0)).bytes();
    auto interrupted = Datagram().listener(AF_INET, "127.0.0.1", 3000, 1).bytes();
    // Byte 6 is the low byte of the first message's flags on a little-endian machine.
    interrupted[6] |= flagDumpInterrupted;

    // Offsets in the messages count from the start of a datagram: the six stray bytes follow one
    // 96-byte message, hence "at 96". Where a done() datagram is added, the expected error can't
    // be blamed on a missing end.
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> datagrams;
        std::string message;
    } cases[] = {
        {"no NLMSG_DONE", {good}, "netlink dump ended without NLMSG_DONE"},
        {"nothing at all", {}, "netlink dump ended without NLMSG_DONE"},
        {"message cut short", {cutMessage, Datagram().done().bytes()}, "netlink message at 0 overruns datagram"},
        {"half a header after a message", {Datagram().listener(AF_INET, "127.0.0.1", 1, 1).raw({1, 2, 3, 4, 5, 6}).bytes()},
         "netlink message at 96 overruns datagram"},
        {"length below the header", {Datagram().message(typeDone, {}, 0, 8).bytes()}, "bad netlink message length 8 at 0"},
        {"short inet_diag_msg", {shortMessage}, "short inet_diag_msg (40) at 0"},
        {"interrupted", {interrupted, Datagram().done().bytes()}, "netlink dump interrupted"},
        {"another request's answer", {Datagram(8).done().bytes()}, "netlink message with sequence 8, expected 7"},
        {"error without its code", {Datagram().message(typeError, {1, 2}).bytes()}, "short netlink error message at 0"},
    };
    for (const auto& c : cases) {
        try {
            SockDiag::parseDump(c.datagrams, 7);
            ADD_FAILURE() << c.what << ": parsed";
        } catch (const SocketTableError& error) {
            EXPECT_EQ(error.kind(), SocketTableError::Kind::malformed) << c.what;
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
    }
}

TEST(SockDiagParse, KernelErrorsAreUnreadable) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> datagram;
        // Positive, although the kernel sends the code negated: -EBUSY on the wire is reported as
        // EBUSY. In the second case a listener was already read, and it must not be returned as a
        // partial list.
        int errnoValue;
    } cases[] = {
        {"error message", Datagram().error(-ENOENT).bytes(), ENOENT},
        {"dump ended by an error", Datagram().listener(AF_INET, "127.0.0.1", 1, 1).done(-EBUSY).bytes(), EBUSY},
    };
    for (const auto& c : cases) {
        try {
            SockDiag::parseDump({c.datagram}, 7);
            ADD_FAILURE() << c.what << ": parsed";
        } catch (const SocketTableError& error) {
            // Unlike the malformed dumps above, these carry the kernel's errno, and the whole
            // error is compared, not just its text.
            EXPECT_EQ(error, SocketTableError::unreadable(c.errnoValue, "sock_diag dump")) << c.what;
        }
    }
}

TEST(SockDiagRequest, AsksForListeningTcpSocketsOfOneFamily) {
    auto request = SockDiag::dumpRequest(AF_INET6, 42);
    // 16 bytes of header and 56 of request. This has to be an ASSERT because the reads below use
    // fixed offsets into the buffer.
    ASSERT_EQ(request.size(), 72u);  // netlink header + inet_diag_req_v2
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, request.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, request.data() + at, 2);
        return v;
    };
    EXPECT_EQ(u32(0), 72u);
    EXPECT_EQ(u16(4), typeSockDiag);
    EXPECT_EQ(u16(6), 0x1 | 0x300);  // request, dump
    // The sequence given to dumpRequest goes out in the header; parseDump later compares it with
    // that of the replies.
    EXPECT_EQ(u32(8), 42u);
    EXPECT_EQ(request[16], AF_INET6);
    EXPECT_EQ(request[17], 6);  // TCP
    // The states are a bit mask, one bit per state number, so listening, state 10, is 1024.
    EXPECT_EQ(u32(20), 1u << 10);  // LISTEN only
}

}  // namespace
}  // namespace lanternfig
