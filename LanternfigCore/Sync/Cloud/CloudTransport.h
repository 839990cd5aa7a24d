#pragma once

#include <asio/any_io_executor.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Sync/Cloud/CloudMailbox.h"
#include "Sync/Transport/SyncTransport.h"

namespace lanternfig {

// Carries envelopes through a cloud mailbox: sending stores the envelope, and
// each subscription polls the mailbox for its device, delivers every envelope
// once in the order sent, and deletes what was addressed to it alone. A nudge
// (a push announcing a change) wakes a subscription's poll at once.
class CloudTransport final : public SyncTransport, public std::enable_shared_from_this<CloudTransport> {
public:
    // Delivered ids a subscription remembers: cut to `deliveredKept` when the
    // set passes `deliveredLimit`.
    static constexpr std::size_t deliveredLimit = 2000;
    static constexpr std::size_t deliveredKept = 1000;

    // `pollInterval`: the longest pause between two polls, in seconds.
    static std::shared_ptr<CloudTransport> make(asio::any_io_executor executor, std::shared_ptr<CloudMailbox> mailbox,
                                                double pollInterval);

    // Fails with the mailbox's error; nothing is queued or retried.
    asio::awaitable<void> send(SyncEnvelope envelope) override;
    // Runs until its consumer stops reading or the transport is gone.
    EnvelopeStream subscribe(std::string_view deviceID) override;
    // Wakes the device's subscription; without one, nothing happens.
    void nudge(std::string_view deviceID);

    // "<kind>|<from>|<to or *>" for adverts and states, whose newest copy is
    // all a recipient needs; nothing for other kinds.
    static std::optional<std::string> replaceKey(const SyncEnvelope& envelope);

private:
    // A nudge channel holds at most one pending signal: nudges merge.
    using NudgeStream = AsyncStream<bool>;

    CloudTransport(asio::any_io_executor executor, std::shared_ptr<CloudMailbox> mailbox, double pollInterval);
    static asio::awaitable<void> poll(std::weak_ptr<CloudTransport> weak, std::string deviceID,
                                      EnvelopeStream::Continuation output, NudgeStream nudges);

    asio::any_io_executor executor_;
    std::shared_ptr<CloudMailbox> mailbox_;
    double pollInterval_;
    std::mutex mutex_;  // guards nudges_ only
    std::map<std::string, NudgeStream::Continuation, std::less<>> nudges_;
};

}  // namespace lanternfig
