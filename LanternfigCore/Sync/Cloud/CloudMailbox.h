#pragma once

#include <asio/awaitable.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/Timestamp.h"
#include "Sync/Messages/SyncEnvelope.h"

namespace lanternfig {

// A failure of a mailbox operation, as the cloud service would report it.
class CloudMailboxError : public std::runtime_error {
public:
    enum class Kind { notConnectedToInternet, serviceUnavailable };
    CloudMailboxError(Kind kind, const std::string& operation)
        : std::runtime_error("cloud mailbox " + operation + ": " + text(kind)), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    static std::string text(Kind kind) {
        return kind == Kind::notConnectedToInternet ? "not connected to the internet" : "service unavailable";
    }
    Kind kind_;
};

// Where devices that cannot reach each other directly leave envelopes for
// one another. Every operation may fail with CloudMailboxError.
class CloudMailbox {
public:
    virtual ~CloudMailbox() = default;

    // Stores the envelope; with a replace key, in place of whatever was
    // stored under that key, so only the newest of a family waits.
    virtual asio::awaitable<void> save(SyncEnvelope envelope, std::optional<std::string> replaceKey) = 0;

    // Envelopes addressed to `deviceID` or to everyone, sent strictly after
    // `since`, never those the device sent itself; in no particular order.
    virtual asio::awaitable<std::vector<SyncEnvelope>> fetch(std::string deviceID, Timestamp since) = 0;

    // Removes the stored envelopes with these ids; unknown ids are no error.
    virtual asio::awaitable<void> deleteIDs(std::vector<std::string> ids) = 0;
};

}  // namespace lanternfig
