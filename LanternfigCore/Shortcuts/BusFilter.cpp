#include "Shortcuts/BusFilter.h"

#include <algorithm>
#include <utility>

namespace lanternfig {

namespace {

// Takes bytes from the front of `bytes` into `line` up to and including the
// next LF: true when the line is whole (then without its CR LF), false when
// more is needed. `tooLong` when it would pass `longest`, or ends without CR.
bool takeLine(std::string_view& bytes, std::string& line, std::size_t longest, bool& tooLong) {
    const auto end = bytes.find('\n');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    if (line.size() + take > longest) {
        tooLong = true;
        return false;
    }
    line.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (end == std::string_view::npos) return false;
    if (line.size() < 2 || line[line.size() - 2] != '\r') {
        tooLong = true;
        return false;
    }
    line.resize(line.size() - 2);
    return true;
}

// Moves up to `count` bytes from the front of `bytes`: how many.
std::size_t takeUpTo(std::string_view& bytes, std::uint64_t count) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes.size()));
    bytes.remove_prefix(take);
    return take;
}

}  // namespace

std::string BusFilter::refusalText(std::uint64_t size) const {
    return "Lanternfig takes messages of at most " + std::to_string(limit_) + " bytes; this one had " +
           std::to_string(size) + ".";
}

void BusFilter::fromClient(std::string_view bytes, Output& out) {
    while (!bytes.empty() && !failed_) {
        switch (clientPhase_) {
        case ClientPhase::credentials:
            // One NUL byte comes before anything else.
            if (bytes.front() != '\0') return fail();
            out.toBus += '\0';
            bytes.remove_prefix(1);
            clientPhase_ = ClientPhase::lines;
            break;
        case ClientPhase::lines: {
            bool bad = false;
            if (takeLine(bytes, clientLine_, longestLine, bad)) {
                std::string line = std::move(clientLine_);
                clientLine_.clear();
                clientLine(line, out);
            }
            if (bad) return fail();
            break;
        }
        case ClientPhase::messages: {
            if (clientLeft_ == 0) {
                // A head goes on at once; only its length is waited for.
                const std::string_view part = bytes.substr(0, BusWire::headSize - clientHead_.size());
                clientHead_ += part;
                out.toBus += part;
                bytes.remove_prefix(part.size());
                if (clientHead_.size() < BusWire::headSize) break;
                const auto head = BusWire::readHead(clientHead_);
                if (!head) return fail();
                clientHead_.clear();
                clientLeft_ = head->total - BusWire::headSize;
            } else {
                const std::string_view rest = bytes;
                const std::size_t taken = takeUpTo(bytes, clientLeft_);
                out.toBus += rest.substr(0, taken);
                clientLeft_ -= taken;
            }
            if (clientAtBoundary()) flushAnswers(out);
            break;
        }
        }
    }
}

void BusFilter::clientLine(std::string_view line, Output& out) {
    // No descriptors: the client then sends none, and the bus daemon passes
    // it none (it refuses a message with one to such a connection).
    if (line == "NEGOTIATE_UNIX_FD") {
        out.toClient += "ERROR\r\n";
        return;
    }
    out.toBus += line;
    out.toBus += "\r\n";
    if (line == "BEGIN") {
        clientPhase_ = ClientPhase::messages;
        clientBegan_ = true;
        if (busAccepted_) busPhase_ = BusPhase::head;
    }
}

void BusFilter::busLine(std::string_view line, Output& out) {
    const bool accepted = line == "OK" || line.starts_with("OK ");
    if (accepted && !guid_.empty() && line.substr(std::min<std::size_t>(line.size(), 3)) != guid_) {
        // For a log line: printable, and short.
        for (char c : line.substr(0, 80)) otherBus_ += c >= ' ' && c <= '~' ? c : '?';
        return fail();
    }
    out.toClient += line;
    out.toClient += "\r\n";
    if (accepted) {
        busAccepted_ = true;
        if (clientBegan_) busPhase_ = BusPhase::head;
    }
}

void BusFilter::fromBus(std::string_view bytes, Output& out) {
    while (!bytes.empty() && !failed_) {
        switch (busPhase_) {
        case BusPhase::lines: {
            bool bad = false;
            if (takeLine(bytes, busLine_, longestLine, bad)) {
                std::string line = std::move(busLine_);
                busLine_.clear();
                busLine(line, out);
            }
            if (bad) return fail();
            break;
        }
        case BusPhase::head: {
            const std::string_view part = bytes.substr(0, BusWire::headSize - busHead_.size());
            busHead_ += part;
            bytes.remove_prefix(part.size());
            if (busHead_.size() < BusWire::headSize) break;
            const auto head = BusWire::readHead(busHead_);
            if (!head) return fail();
            head_ = *head;
            if (head_.total > limit_) {
                refuse(out);
                break;
            }
            busHead_.reserve(static_cast<std::size_t>(head_.total));
            busLeft_ = head_.total - BusWire::headSize;
            busPhase_ = BusPhase::whole;
            if (busLeft_ == 0) queueForClient();
            break;
        }
        case BusPhase::whole: {
            const std::string_view rest = bytes;
            const std::size_t taken = takeUpTo(bytes, busLeft_);
            busHead_ += rest.substr(0, taken);
            busLeft_ -= taken;
            if (busLeft_ == 0) queueForClient();
            break;
        }
        case BusPhase::fields: {
            const std::uint64_t header = BusWire::headSize + std::uint64_t{head_.fieldsLength};
            const std::string_view rest = bytes;
            const std::size_t taken = takeUpTo(bytes, header - busHead_.size());
            busHead_ += rest.substr(0, taken);
            if (busHead_.size() < header) break;
            answer(head_, busHead_, out);
            busLeft_ = head_.total - busHead_.size();
            busHead_.clear();
            busPhase_ = busLeft_ > 0 ? BusPhase::skip : BusPhase::head;
            break;
        }
        case BusPhase::skip:
            busLeft_ -= takeUpTo(bytes, busLeft_);
            if (busLeft_ == 0) busPhase_ = BusPhase::head;
            break;
        }
    }
}

void BusFilter::queueForClient() {
    // A message without a sender comes from nobody the bus names (no daemon
    // sends one): its queue is the one with no name.
    std::string sender = BusWire::senderOf(head_, busHead_).value_or(std::string());
    const bool theirs = head_.type == BusWire::methodCall || head_.type == BusWire::signal;
    const bool mayDrop = theirs && sender != "org.freedesktop.DBus";
    outbox_.put(sender, std::exchange(busHead_, {}), mayDrop);
    busPhase_ = BusPhase::head;
}

void BusFilter::refuse(Output& out) {
    if (++refusedCount_ == 1) firstRefusedSize_ = head_.total;
    // A call that waits for an answer gets one, from the sender named among
    // its header fields, which are read when they are small; the rest of
    // the message is never held.
    if (head_.wantsReply() && head_.fieldsLength <= limit_) {
        busPhase_ = BusPhase::fields;
        if (head_.fieldsLength == 0) {
            answer(head_, busHead_, out);
            busLeft_ = head_.total - busHead_.size();
            busHead_.clear();
            busPhase_ = busLeft_ > 0 ? BusPhase::skip : BusPhase::head;
        }
        return;
    }
    busLeft_ = head_.total - BusWire::headSize;
    busHead_.clear();
    busPhase_ = BusPhase::skip;
}

void BusFilter::answer(const BusWire::Head& head, std::string_view header, Output& out) {
    const auto sender = BusWire::senderOf(head, header);
    if (!sender) return;
    if (refusedCount_ == 1) firstRefusedSender_ = *sender;
    if (waitingAnswers_.size() >= mostWaitingAnswers) return;
    // Serials of the filter's own count down from the top, far from the client's.
    if (nextSerial_ == 0x80000000u) nextSerial_ = 0xffffffffu;
    waitingAnswers_.push_back(
        BusWire::errorReply(nextSerial_--, head.serial, *sender, refusalName, refusalText(head.total)));
    if (clientAtBoundary()) flushAnswers(out);
}

void BusFilter::flushAnswers(Output& out) {
    for (; !waitingAnswers_.empty(); waitingAnswers_.pop_front()) out.toBus += waitingAnswers_.front();
}

}  // namespace lanternfig
