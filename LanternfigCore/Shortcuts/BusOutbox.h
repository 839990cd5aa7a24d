#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace lanternfig {

// The messages the bus daemon sent that wait for the client to read them,
// one queue per sender, handed out one message per sender in turn: a sender
// that floods the connection waits behind everyone else's messages, not
// they behind its. The order of one sender's messages is kept.
//
// Each sender may have `mostPerSender` bytes waiting (or one message of any
// size); a call or a signal beyond that is dropped, so a flood holds up only its sender and costs a
// bounded amount of memory. What the client itself asked for (answers to
// its calls) and what the bus daemon sends is always kept: its amount is
// the client's own doing.
class BusOutbox {
public:
    explicit BusOutbox(std::size_t mostPerSender) : mostPerSender_(mostPerSender) {}

    // Queues the whole message `bytes` from `sender`; `mayDrop` tells that
    // it is a call or a signal of someone else's. False when it was dropped.
    bool put(const std::string& sender, std::string bytes, bool mayDrop);

    // Appends waiting messages, in turn, to `out` until at least `room`
    // bytes were appended or none wait.
    void takeInto(std::string& out, std::size_t room);

    std::size_t bytes() const { return bytes_; }
    bool empty() const { return turns_.empty(); }
    std::uint64_t droppedCount() const { return droppedCount_; }

private:
    struct Queue {
        std::deque<std::string> messages;
        std::size_t bytes = 0;
    };

    std::size_t mostPerSender_;
    std::map<std::string, Queue> queues_;
    std::deque<std::string> turns_;  // the senders with something waiting, the next first
    std::size_t bytes_ = 0;
    std::uint64_t droppedCount_ = 0;
};

}  // namespace lanternfig
