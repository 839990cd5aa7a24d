// The BSD control block list, built by hand from its documented layout.
#include <gtest/gtest.h>

#include <cstring>

#include "BSDReference/PcbList.h"

namespace lanternfig {
namespace {

// Builds the bytes that parsePcbList reads: a header, then records appended by chained calls, each
// of which returns the same object. start_ holds the offset of the record added last, so the
// methods built on record() can write fields at fixed offsets inside it. Bytes that are not set
// stay zero.
class PcbStream {
public:
    explicit PcbStream(std::uint32_t headerLength = 24) : bytes_(headerLength, 0) {
        // put32 does not check bounds, so a header too small for the length word is left as zeros.
        if (headerLength >= 4) put32(0, headerLength);
    }

    // A record of `length` bytes starting with its length and kind, padded to 8.
    PcbStream& record(std::uint32_t length, std::uint32_t kind, std::size_t padTo = 0) {
        start_ = bytes_.size();
        // At least 8 bytes, so that the length and kind words below fit even when the stated
        // length is smaller.
        bytes_.resize(start_ + std::max<std::size_t>(length, 8), 0);
        put32(start_, length);
        put32(start_ + 4, kind);
        // Rounds up to a multiple of 8: 77 takes 80 bytes, 84 takes 88. A padTo below the length
        // cuts the record off instead, so record(200, 99, 16) claims 200 bytes and supplies 16.
        if (padTo == 0) padTo = (length + 7) & ~7u;
        bytes_.resize(start_ + padTo, 0);
        return *this;
    }
    PcbStream& controlBlock(std::uint16_t port, std::uint8_t version, std::array<std::uint8_t, 16> address,
                            std::uint32_t length = 84) {
        record(length, 16);
        if (length >= 84) {
            // The port goes in high byte first, 3000 as 0B B8, unlike the words put32 writes in
            // the machine's own order.
            bytes_[start_ + 18] = static_cast<std::uint8_t>(port >> 8);
            bytes_[start_ + 19] = static_cast<std::uint8_t>(port & 0xFF);
            bytes_[start_ + 44] = version;
            std::memcpy(bytes_.data() + start_ + 64, address.data(), 16);
        }
        return *this;
    }
    // An IPv4 address fills the last four of the sixteen address bytes, offsets 76 to 79 of the
    // record.
    PcbStream& ipv4(std::uint16_t port, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        std::array<std::uint8_t, 16> address{};
        address[12] = a, address[13] = b, address[14] = c, address[15] = d;
        return controlBlock(port, 0x1, address);
    }
    PcbStream& socket(std::uint32_t options, std::int32_t pid, std::int32_t effectivePid, std::uint32_t length = 76) {
        record(length, 1);
        // The last field ends at 72 + 4 = 76, so a shorter record gets no fields and only tests
        // the length check.
        if (length >= 76) {
            put32(start_ + 20, options);
            put32(start_ + 68, static_cast<std::uint32_t>(pid));
            put32(start_ + 72, static_cast<std::uint32_t>(effectivePid));
        }
        return *this;
    }
    // The effective pid is one above the pid, so a parser that swaps the two or reads one twice
    // fails the comparison.
    PcbStream& listening(std::int32_t pid) { return socket(0x2, pid, pid + 1); }
    PcbStream& closing() { return record(24, 0); }
    PcbStream& raw(std::size_t count) {
        bytes_.resize(bytes_.size() + count, 0);
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void put32(std::size_t at, std::uint32_t value) { std::memcpy(bytes_.data() + at, &value, 4); }

    std::vector<std::uint8_t> bytes_;
    std::size_t start_ = 0;
};

// Returns the parser's message, or "(parsed)" when nothing was thrown, so a stream accepted by
// mistake shows up as a plain text mismatch. The error's kind is checked here for every caller.
std::string errorOf(const std::vector<std::uint8_t>& bytes) {
    try {
        BSDReference::parsePcbList(bytes);
    } catch (const SocketTableError& error) {
        EXPECT_EQ(error.kind(), SocketTableError::Kind::malformed);
        return error.message();
    }
    return "(parsed)";
}

TEST(PcbListParse, MalformedStreamsFailWithTheirMessage) {
    std::vector<std::uint8_t> header7 = PcbStream(24).ipv4(80, 127, 0, 0, 1).listening(9).bytes();
    // On a little-endian machine this turns the length 24 into 7. The records behind it stay well
    // formed, so only the header can be the cause of the error.
    header7[0] = 7;
    auto headerAtEnd = PcbStream(24).raw(8).bytes();
    const std::uint32_t size = static_cast<std::uint32_t>(headerAtEnd.size());
    // The header now claims all 24 + 8 = 32 bytes, which leaves no room for a record.
    std::memcpy(headerAtEnd.data(), &size, 4);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"23 bytes", std::vector<std::uint8_t>(23, 0), "buffer shorter than xinpgen header"},
        {"header length 7", header7, "bad xinpgen length 7"},
        {"header length equal to the buffer", headerAtEnd, "bad xinpgen length 32"},
        {"zero-length record", PcbStream().raw(16).bytes(), "zero-length record at 24"},
        {"record past the end", PcbStream().ipv4(80, 127, 0, 0, 1).record(200, 99, 16).bytes(),
         "record at 112 overruns buffer"},
        {"control block of 83", PcbStream().controlBlock(80, 1, {}, 83).bytes(), "short INPCB (83)"},
        {"socket of 75 after a control block", PcbStream().ipv4(80, 127, 0, 0, 1).socket(2, 5, 5, 75).bytes(),
         "short SOCKET (75)"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.bytes), c.message) << c.what;
}

// One stream mixes accepted and ignored records, so each ignored one must also leave the parser in
// step for the next. A control block serves only the socket record that follows it: after port 0
// is dropped with pid 31, the socket of pid 32 finds no block to use.
TEST(PcbListParse, ListenersInStreamOrder) {
    std::array<std::uint8_t, 16> any6{}, loop6{}, mapped{};
    loop6[15] = 1;
    mapped[10] = mapped[11] = 0xFF, mapped[12] = 127, mapped[15] = 1;
    auto bytes = PcbStream()
                     .ipv4(3000, 127, 0, 0, 1).listening(10)
                     .record(77, 5)                                   // skipped, next record 80 bytes on
                     .controlBlock(3000, 0x2, loop6).listening(10)
                     .controlBlock(8080, 0x3, any6).listening(20)      // dual stack: IPv6 text
                     .controlBlock(9000, 0x2, mapped).listening(21)
                     .ipv4(5432, 0, 0, 0, 0).socket(0x0, 30, 30)       // established: not accepting
                     .ipv4(0, 127, 0, 0, 1).listening(31)              // port 0
                     .socket(0x2, 32, 32)                              // no control block before it
                     .ipv4(1111, 127, 0, 0, 1).ipv4(2222, 10, 0, 0, 7).listening(40)  // second block wins
                     .controlBlock(4444, 0x0, {}).listening(41)        // neither family: no address
                     .socket(0x2, 42, 42, 75)                          // short, but no block pending: skipped
                     .closing()
                     .ipv4(7777, 127, 0, 0, 1).listening(50)           // after the end
                     .bytes();
    using L = RawListener;
    // Each row is port, addresses, pid and effective pid. The two listeners on port 3000 share a
    // process but stay separate rows.
    std::vector<RawListener> expected{
        L{3000, {"127.0.0.1"}, 10, 11}, L{3000, {"::1"}, 10, 11},     L{8080, {"::"}, 20, 21},
        L{9000, {"::ffff:127.0.0.1"}, 21, 22}, L{2222, {"10.0.0.7"}, 40, 41}, L{4444, {}, 41, 42},
    };
    EXPECT_EQ(BSDReference::parsePcbList(bytes), expected);
}

TEST(PcbListParse, StreamsThatEndEarly) {
    // A closing record ends the list even when a complete listener follows it.
    EXPECT_TRUE(BSDReference::parsePcbList(PcbStream().closing().ipv4(80, 127, 0, 0, 1).listening(1).bytes()).empty());
    // Fewer than 8 bytes left: what was found so far, no error.
    auto cut = PcbStream().ipv4(80, 127, 0, 0, 1).listening(1).raw(7).bytes();
    // Seven zero bytes are too few for a record's length and kind, so they are ignored, whereas
    // the sixteen in the malformed cases are refused as a zero-length record.
    EXPECT_EQ(BSDReference::parsePcbList(cut), (std::vector<RawListener>{{80, {"127.0.0.1"}, 1, 2}}));
    // No closing record at all is not an error either.
    EXPECT_EQ(BSDReference::parsePcbList(PcbStream().ipv4(80, 127, 0, 0, 1).listening(1).bytes()).size(), 1u);
}

}  // namespace
}  // namespace lanternfig
