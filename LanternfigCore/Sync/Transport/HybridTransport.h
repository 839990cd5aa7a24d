#pragma once

#include <asio/any_io_executor.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Sync/Transport/SyncTransport.h"

namespace lanternfig {

// Joins other transports (the local network and the cloud, say): every
// envelope is sent on all of them, and what they receive is merged into one
// stream in which each envelope id occurs once.
class HybridTransport final : public SyncTransport {
public:
    // Ids remembered across all merged streams: past `seenLimit`, the
    // `seenForgotten` oldest are forgotten.
    static constexpr std::size_t seenLimit = 512;
    static constexpr std::size_t seenForgotten = 128;

    HybridTransport(asio::any_io_executor executor, std::vector<std::shared_ptr<SyncTransport>> transports);

    // Tries every transport in turn; fails with the last error only when
    // none accepted the envelope (an empty list succeeds).
    asio::awaitable<void> send(SyncEnvelope envelope) override;
    // As `send`, each transport answering by its own way (the one the
    // request came through knows it).
    asio::awaitable<void> answer(SyncEnvelope envelope, std::string_view requestID) override;
    // One merged stream over each transport's subscription for `deviceID`.
    // When its consumer goes away, the reading tasks are cancelled; it ends
    // once every inner stream has ended.
    EnvelopeStream subscribe(std::string_view deviceID) override;
    // Waits for room on every transport in turn, since `send` uses them all.
    asio::awaitable<void> awaitRoom(std::string_view deviceID) override;
    // Passed on to every transport; the one the envelope came through knows it.
    void markProven(std::string_view deviceID, std::string_view envelopeID) override;

    // The ids remembered now (for tests).
    std::size_t seenCount() const;

private:
    // Tries every transport in turn; fails with the last error only when none accepted it.
    asio::awaitable<void> sendOnEach(SyncEnvelope envelope, std::optional<std::string> requestID);

    struct Seen {
        std::mutex mutex;
        std::deque<std::string> order;  // oldest first
        std::unordered_set<std::string> ids;
        // True the first time an id is offered.
        bool firstSight(const std::string& id);
    };

    asio::any_io_executor executor_;
    std::vector<std::shared_ptr<SyncTransport>> transports_;
    std::shared_ptr<Seen> seen_;  // reading tasks hold it weakly
};

}  // namespace lanternfig
