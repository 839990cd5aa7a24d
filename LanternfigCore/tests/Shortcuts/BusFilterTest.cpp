// The bytes between the application's bus connection and the bus daemon:
// everything passes as it is, but a message too large for the application
// is passed over, a call among them answered with an error in its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "Shortcuts/BusFilter.h"
#include "Shortcuts/BusOutbox.h"
#include "BusMessages.h"

namespace lanternfig {
namespace {

using testing::BusMessage;

constexpr std::size_t limit = 1024;

// The authentication libdbus makes, through `filter`, up to its BEGIN.
void authenticate(BusFilter& filter) {
    BusFilter::Output out;
    filter.fromClient(std::string("\0AUTH EXTERNAL 30\r\n", 19), out);
    filter.fromBus("OK 0123456789abcdef\r\n", out);
    filter.fromClient("NEGOTIATE_UNIX_FD\r\nBEGIN\r\n", out);
}

// `bytes` fed in pieces of `piece` (0: all at once); then the client reads
// all that waits for it.
void feed(BusFilter& filter, bool fromBus, std::string_view bytes, std::size_t piece, BusFilter::Output& out) {
    if (piece == 0) piece = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const auto part = bytes.substr(at, piece);
        fromBus ? filter.fromBus(part, out) : filter.fromClient(part, out);
    }
    filter.takeForClient(out, std::numeric_limits<std::size_t>::max());
}

// The senders of the messages in `stream`, in order.
std::vector<std::string> sendersIn(std::string_view stream) {
    std::vector<std::string> senders;
    while (!stream.empty()) {
        const auto head = BusWire::readHead(stream);
        if (!head || head->total > stream.size()) break;
        senders.push_back(BusWire::senderOf(*head, stream).value_or("?"));
        stream.remove_prefix(head->total);
    }
    return senders;
}

TEST(BusFilter, TheAuthenticationPassesButFileDescriptorsAreDeclined) {
    BusFilter filter(limit);
    BusFilter::Output out;
    filter.fromClient(std::string("\0AUTH EXTERNAL 30\r\n", 19), out);
    EXPECT_EQ(out.toBus, std::string("\0AUTH EXTERNAL 30\r\n", 19));
    filter.fromBus("OK 0123456789abcdef\r\n", out);
    EXPECT_EQ(out.toClient, "OK 0123456789abcdef\r\n");
    filter.fromClient("NEGOTIATE_UNIX_FD\r\n", out);
    EXPECT_EQ(out.toClient, "OK 0123456789abcdef\r\nERROR\r\n") << "the filter answers it itself";
    filter.fromClient("BEGIN\r\n", out);
    EXPECT_EQ(out.toBus, std::string("\0AUTH EXTERNAL 30\r\nBEGIN\r\n", 26));
    EXPECT_FALSE(filter.failed());
}

// Given the guid its address names, only that bus gets past the
// handshake: one that accepts the client under another guid (a bus another
// user started on the socket name the first one freed) is failed before the
// client hears its "OK", so the client never sends it a message.
TEST(BusFilter, ABusThatAnswersUnderAnotherGuidIsRefused) {
    const std::string guid = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        std::string expected;  // the address's guid
        std::string okLine;
        bool passes;
    };
    const Case cases[] = {
        {"the guid of the address", guid, "OK " + guid + "\r\n", true},
        {"another guid", guid, "OK fedcba9876543210fedcba9876543210\r\n", false},
        {"the guid in capitals", guid, "OK 0123456789ABCDEF0123456789ABCDEF\r\n", false},
        {"no guid", guid, "OK\r\n", false},
        {"the guid and more", guid, "OK " + guid + "0\r\n", false},
        {"an address without a guid takes any", "", "OK fedcba9876543210fedcba9876543210\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BusFilter filter(limit, c.expected);
        BusFilter::Output out;
        filter.fromClient(std::string("\0AUTH EXTERNAL 30\r\n", 19), out);
        filter.fromBus(c.okLine, out);
        EXPECT_EQ(filter.failed(), !c.passes);
        EXPECT_EQ(out.toClient, c.passes ? c.okLine : "") << "the client hears nothing of a bus it must not use";
        EXPECT_EQ(filter.otherBus().empty(), c.passes);
    }
}

TEST(BusFilter, MessagesUpToTheLimitPassAsTheyAre) {
    BusMessage message;
    const std::string small = message.call(":1.7", 5, 100);
    const std::string atLimit = message.call(":1.7", 6, limit - (small.size() - 100));
    ASSERT_EQ(BusWire::readHead(atLimit)->total, limit);
    const std::string bigEndian = BusMessage(false).call(":1.7", 7, 200);
    const std::string stream = small + atLimit + bigEndian;
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{333}}) {
        SCOPED_TRACE(piece);
        BusFilter filter(limit);
        authenticate(filter);
        BusFilter::Output out;
        feed(filter, true, stream, piece, out);
        feed(filter, false, small, piece, out);
        EXPECT_EQ(out.toClient, stream);
        EXPECT_EQ(out.toBus, small);
        EXPECT_EQ(filter.refusedCount(), 0u);
        EXPECT_FALSE(filter.failed());
    }
}

// What the relay does with each message too large for the client; the
// next message passes whole either way.
TEST(BusFilter, AMessageOverTheLimitIsPassedOverAndACallAnswered) {
    BusMessage message;
    struct Case {
        const char* what;
        std::string message;
        bool answered;
    };
    const Case cases[] = {
        {"a call that waits for its answer", message.call(":1.42", 9, 70'000), true},
        {"the same, big-endian", BusMessage(false).call(":1.42", 9, 70'000), true},
        {"a call that wants no answer", message.call(":1.42", 9, 70'000, BusWire::noReplyExpected), false},
        {"a call whose header fields a reader cannot step over", message.call(":1.42", 9, 70'000, 0, true), false},
    };
    const std::string next = message.call(":1.7", 10, 50);
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            BusFilter filter(limit);
            authenticate(filter);
            BusFilter::Output out;
            feed(filter, true, c.message + next, piece, out);
            EXPECT_EQ(out.toClient, next) << "only the next message reaches the client";
            EXPECT_EQ(filter.refusedCount(), 1u);
            EXPECT_EQ(filter.firstRefusedSize(), c.message.size());
            if (!c.answered) {
                EXPECT_EQ(out.toBus, "");
                continue;
            }
            const auto head = BusWire::readHead(out.toBus);
            ASSERT_TRUE(head);
            EXPECT_EQ(head->total, out.toBus.size()) << "one whole message";
            EXPECT_EQ(head->type, 3) << "an error";
            EXPECT_EQ(filter.firstRefusedSender(), ":1.42");
            EXPECT_NE(out.toBus.find(std::string(BusFilter::refusalName)), std::string::npos);
            EXPECT_NE(out.toBus.find(filter.refusalText(c.message.size())), std::string::npos);
            EXPECT_NE(out.toBus.find(":1.42"), std::string::npos) << "addressed to the caller";
            EXPECT_FALSE(filter.failed());
        }
    }
}

// The client is in the middle of a message of its own when the answer is
// due: the answer waits for its end, never cutting into it.
TEST(BusFilter, AnAnswerWaitsForTheClientsMessageInProgress) {
    BusMessage message;
    const std::string own = message.call(":1.1", 3, 300);
    BusFilter filter(limit);
    authenticate(filter);
    BusFilter::Output out;
    filter.fromClient(std::string_view(own).substr(0, 100), out);
    filter.fromBus(message.call(":1.42", 9, 5000), out);
    EXPECT_EQ(out.toBus, own.substr(0, 100));
    filter.fromClient(std::string_view(own).substr(100), out);
    ASSERT_GT(out.toBus.size(), own.size());
    EXPECT_EQ(out.toBus.substr(0, own.size()), own);
    EXPECT_EQ(BusWire::readHead(out.toBus.substr(own.size()))->type, 3);
}

TEST(BusFilter, AStreamThatIsNoDBusFailsIt) {
    struct Case {
        const char* what;
        bool authenticated;
        bool fromBus;
        std::string bytes;
    };
    const Case cases[] = {
        {"no byte order mark", true, true, std::string("X\1\0\1", 4) + std::string(12, '\0')},
        {"another version", true, true, std::string("l\1\0\2", 4) + std::string(12, '\0')},
        {"a line that never ends", false, true, std::string(BusFilter::longestLine + 1, 'a')},
        {"no credentials byte", false, false, "AUTH EXTERNAL 30\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BusFilter filter(limit);
        BusFilter::Output out;
        if (c.authenticated) authenticate(filter);
        c.fromBus ? filter.fromBus(c.bytes, out) : filter.fromClient(c.bytes, out);
        EXPECT_TRUE(filter.failed());
    }
}

// The bus daemon adds its sender field to a message of the protocol's
// greatest length (or to header fields of 64 MiB) and passes it on: passed
// over like any large message, on a connection that stays.
TEST(BusFilter, MessagesPastTheProtocolsGreatestLengthArePassedOver) {
    struct Case {
        const char* what;
        std::uint32_t body;
        std::uint32_t fields;
    } cases[] = {
        {"128 MiB and a sender field", (std::uint32_t{1} << 27) - 64, 96},
        {"header fields of 64 MiB and a sender field", 0, (std::uint32_t{1} << 26) + 40},
    };
    const std::string next = BusMessage().call(":1.7", 10, 50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string head("l\1\0\1", 4);
        for (std::uint32_t value : {c.body, std::uint32_t{3}, c.fields}) {
            for (int i = 0; i < 4; ++i) head += static_cast<char>(value >> (8 * i));
        }
        const auto read = BusWire::readHead(head);
        ASSERT_TRUE(read);
        EXPECT_GT(read->total, std::uint64_t{1} << 26);
        BusFilter filter(limit);
        authenticate(filter);
        BusFilter::Output out;
        filter.fromBus(head, out);
        const std::string megabyte(1 << 20, '\0');
        for (std::uint64_t left = read->total - head.size(); left > 0;) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, megabyte.size()));
            filter.fromBus(std::string_view(megabyte).substr(0, piece), out);
            left -= piece;
        }
        feed(filter, true, next, 0, out);
        EXPECT_FALSE(filter.failed());
        EXPECT_EQ(filter.refusedCount(), 1u);
        EXPECT_EQ(out.toClient, next);
    }
}

// What the bus daemon sends waits for the client a sender's message at a
// time in turn: a call of another sender goes ahead of a flood, and a
// flood beyond its sender's share is dropped, but never an answer to the
// client's own calls nor what the bus daemon itself says.
TEST(BusFilter, AFloodHoldsUpOnlyItsSender) {
    BusMessage call;
    BusFilter filter(64 * 1024);
    authenticate(filter);
    BusFilter::Output out;
    const std::string flood = call.call(":1.66", 1, 1000);
    const std::size_t shares = BusFilter::mostPerSender / flood.size();
    for (std::size_t i = 0; i < shares + 50; ++i) filter.fromBus(flood, out);
    EXPECT_EQ(filter.droppedCount(), 50u) << "calls beyond the sender's share";
    const std::string reply = BusMessage(true, BusWire::methodReturn).call(":1.66", 2, 1000);
    const std::string signal = BusMessage(true, BusWire::signal).call(":1.66", 3, 1000);
    const std::string daemon = BusMessage(true, BusWire::signal).call("org.freedesktop.DBus", 4, 1000);
    for (const std::string* kept : {&reply, &daemon}) filter.fromBus(*kept, out);
    filter.fromBus(signal, out);
    EXPECT_EQ(filter.droppedCount(), 51u) << "only the signal of the flooding sender is dropped";
    filter.fromBus(call.call(":1.7", 5, 100), out);

    // The client takes a message at a time.
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        out.toClient.clear();
        filter.takeForClient(out, 1);
        order.push_back(sendersIn(out.toClient).at(0));
    }
    EXPECT_EQ(order, (std::vector<std::string>{":1.66", "org.freedesktop.DBus", ":1.7", ":1.66"}));
    out.toClient.clear();
    filter.takeForClient(out, std::numeric_limits<std::size_t>::max());
    const auto rest = sendersIn(out.toClient);
    EXPECT_EQ(rest.size(), shares - 1) << "the flood's share, and the answer to the client, in their order";
    EXPECT_NE(out.toClient.find(reply), std::string::npos);
    EXPECT_EQ(filter.waitingForClient(), 0u);
    EXPECT_FALSE(filter.failed());
}

// A sender's share bounds its backlog, not the size of one message: a
// message larger than the share passes when nothing of its sender waits.
TEST(BusOutbox, AMessageLargerThanTheShareWaitsAloneAndPasses) {
    BusOutbox outbox(100);
    EXPECT_TRUE(outbox.put(":1.9", std::string(500, 'a'), true));
    EXPECT_FALSE(outbox.put(":1.9", std::string(10, 'b'), true)) << "its sender is over its share";
    EXPECT_TRUE(outbox.put(":1.9", std::string(10, 'c'), false)) << "an answer is always kept";
    std::string out;
    outbox.takeInto(out, 1);
    EXPECT_EQ(out, std::string(500, 'a'));
    EXPECT_TRUE(outbox.put(":1.9", std::string(10, 'd'), true)) << "the answer alone is under the share";
    outbox.takeInto(out, 1000);
    EXPECT_EQ(out, std::string(500, 'a') + std::string(10, 'c') + std::string(10, 'd'));
    EXPECT_EQ(outbox.bytes(), 0u);
    EXPECT_EQ(outbox.droppedCount(), 1u);
}

// The error reply as the bus daemon reads it: each field where it belongs.
TEST(BusWire, AnErrorReplyIsAWholeMessage) {
    const std::string reply = BusWire::errorReply(77, 9, ":1.42", "org.example.Error", "too large");
    const auto head = BusWire::readHead(reply);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->total, reply.size());
    EXPECT_EQ(head->serial, 77u);
    EXPECT_EQ(head->flags, BusWire::noReplyExpected);
    EXPECT_EQ(reply.substr(reply.size() - 14), std::string("\x09\0\0\0too large\0", 14));
}

}  // namespace
}  // namespace lanternfig
