#pragma once

#include <map>
#include <mutex>

#include "Sync/Cloud/CloudMailbox.h"

namespace lanternfig {

// A mailbox in memory that keeps records as the cloud's record zone does
// (one per replace key, else one per envelope id). It stands in for the
// cloud, which this system has no backend for, and lets tests make fetches fail.
class InMemoryMailbox final : public CloudMailbox {
public:
    asio::awaitable<void> save(SyncEnvelope envelope, std::optional<std::string> replaceKey) override;
    asio::awaitable<std::vector<SyncEnvelope>> fetch(std::string deviceID, Timestamp since) override;
    asio::awaitable<void> deleteIDs(std::vector<std::string> ids) override;

    // The next `count` fetches fail as if the device were offline.
    void setFailNextFetches(int count);
    int failNextFetches() const;
    std::size_t count() const;
    // Fetches so far, failed ones included.
    std::size_t fetchCount() const;

private:
    mutable std::mutex mutex_;  // held for each whole operation
    std::map<std::string, SyncEnvelope> records_;
    int failNextFetches_ = 0;
    std::size_t fetches_ = 0;
};

}  // namespace lanternfig
