#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "Shortcuts/BusOutbox.h"
#include "Shortcuts/BusWire.h"

namespace lanternfig {

// What stands between a client's connection to the session bus and the bus
// daemon, as bytes in and bytes out (BusRelay does the reading and writing):
// everything passes as it is, but a message for the client larger than
// `limit` is passed over unread, on a connection that stays. A call that
// wants an answer is answered with org.freedesktop.DBus.Error.LimitsExceeded
// in the client's name, between two of the client's own messages.
//
// The messages for the client wait in a BusOutbox, each sender's in a queue
// of its own, until the client can take them (takeForClient): a flood from
// one sender holds up only that sender.
//
// A client (libdbus) reads each message whole into memory before it can
// look at it, and its only other way to refuse one is to close the
// connection, which gives up the names it owns to whoever queued for them.
//
// Passing of file descriptors is declined while the client authenticates, so
// no descriptor ever travels here. A stream that is no D-Bus (which the bus
// daemon never sends, nor libdbus) fails the filter: the connection ends.
//
// Given the bus's guid (from its address), a bus that accepts the client
// under another one is not that bus, whatever socket it answers on: the
// filter fails before the client hears it, as libdbus would fail it.
class BusFilter {
public:
    explicit BusFilter(std::size_t limit, std::string guid = {})
        : limit_(limit), guid_(std::move(guid)), outbox_(mostPerSender) {}

    static constexpr std::string_view refusalName = "org.freedesktop.DBus.Error.LimitsExceeded";
    // The longest line of the authentication the filter holds.
    static constexpr std::size_t longestLine = 16 * 1024;
    // Answers waiting for the client's message in progress to end; more are not sent.
    static constexpr std::size_t mostWaitingAnswers = 64;
    // What one sender's messages may take while they wait for the client.
    static constexpr std::size_t mostPerSender = 256 * 1024;

    struct Output {
        std::string toBus;
        std::string toClient;
    };

    // Bytes the client sent, and bytes the bus daemon sent: what goes on,
    // appended to `out`. The bus daemon's messages for the client wait to
    // be taken with takeForClient.
    void fromClient(std::string_view bytes, Output& out);
    void fromBus(std::string_view bytes, Output& out);

    // Appends messages that wait for the client to `out.toClient`, a
    // message of each sender in turn, until at least `room` bytes were
    // appended or none wait.
    void takeForClient(Output& out, std::size_t room) { outbox_.takeInto(out.toClient, room); }
    // Bytes of messages that wait for the client.
    std::size_t waitingForClient() const { return outbox_.bytes(); }
    // Calls and signals dropped because their sender had too many waiting.
    std::uint64_t droppedCount() const { return outbox_.droppedCount(); }

    bool failed() const { return failed_; }
    // The bus accepted the client under another guid than the one expected:
    // what it said, its "OK" line. Empty unless it did.
    const std::string& otherBus() const { return otherBus_; }
    // Messages passed over, and the first one's sender and size (for a log).
    std::uint64_t refusedCount() const { return refusedCount_; }
    const std::string& firstRefusedSender() const { return firstRefusedSender_; }
    std::uint64_t firstRefusedSize() const { return firstRefusedSize_; }

    // The sentence of the error answer to a call of `size` bytes.
    std::string refusalText(std::uint64_t size) const;

private:
    enum class ClientPhase { credentials, lines, messages };
    enum class BusPhase { lines, head, whole, fields, skip };

    // One authentication line of the client's, without its CR LF.
    void clientLine(std::string_view line, Output& out);
    void busLine(std::string_view line, Output& out);
    // The message whose head is in `busHead_` is too large: what to do with it.
    void refuse(Output& out);
    // The message in `busHead_` is whole: into the outbox.
    void queueForClient();
    void answer(const BusWire::Head& head, std::string_view header, Output& out);
    // At a boundary between two of the client's messages, the answers waiting go out.
    void flushAnswers(Output& out);
    bool clientAtBoundary() const { return clientPhase_ == ClientPhase::messages && clientHead_.empty() && clientLeft_ == 0; }
    void fail() { failed_ = true; }

    std::size_t limit_;
    std::string guid_;
    bool failed_ = false;
    std::string otherBus_;

    ClientPhase clientPhase_ = ClientPhase::credentials;
    std::string clientLine_;
    std::string clientHead_;        // the head of the client's message in progress, until it is whole
    std::uint64_t clientLeft_ = 0;  // bytes of that message still to come after its head
    bool clientBegan_ = false;
    std::deque<std::string> waitingAnswers_;

    BusPhase busPhase_ = BusPhase::lines;
    std::string busLine_;
    bool busAccepted_ = false;  // "OK" was sent to the client
    std::string busHead_;       // the message so far (of a refused call, its head and header fields)
    BusWire::Head head_;
    std::uint64_t busLeft_ = 0;  // bytes of the message still to come, or to skip
    BusOutbox outbox_;

    std::uint32_t nextSerial_ = 0xffffffff;
    std::uint64_t refusedCount_ = 0;
    std::string firstRefusedSender_;
    std::uint64_t firstRefusedSize_ = 0;
};

}  // namespace lanternfig
