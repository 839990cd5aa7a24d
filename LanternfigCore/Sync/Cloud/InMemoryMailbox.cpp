/*
 * Keeps envelopes in one map guarded by a mutex and answers the mailbox operations from it without
 * ever suspending. Records are stored by replace key or envelope id, but deleted by the id inside
 * the envelope. A counter of failures to come makes fetches throw before they look at the records.
 */
#include "Sync/Cloud/InMemoryMailbox.h"

#include <algorithm>

namespace lanternfig {

asio::awaitable<void> InMemoryMailbox::save(SyncEnvelope envelope, std::optional<std::string> replaceKey) {
    {
        std::lock_guard lock(mutex_);
        std::string key = replaceKey ? *replaceKey : envelope.id;
        // Saving under an existing key overwrites the record, so the older envelope can no longer
        // be fetched.
        records_.insert_or_assign(std::move(key), std::move(envelope));
    }
    co_return;
}

asio::awaitable<std::vector<SyncEnvelope>> InMemoryMailbox::fetch(std::string deviceID, Timestamp since) {
    std::vector<SyncEnvelope> found;
    {
        std::lock_guard lock(mutex_);
        // Counted before the failure check, so failed attempts show up in `fetchCount` too.
        ++fetches_;
        if (failNextFetches_ > 0) {
            --failNextFetches_;
            throw CloudMailboxError(CloudMailboxError::Kind::notConnectedToInternet, "fetch");
        }
        for (const auto& [key, envelope] : records_) {
            if (envelope.from == deviceID) continue;
            if (envelope.to && *envelope.to != deviceID) continue;
            // Strictly later: an envelope sent exactly at `since` is left out.
            if (!(envelope.sentAt > since)) continue;
            found.push_back(envelope);
        }
    }
    co_return found;
}

asio::awaitable<void> InMemoryMailbox::deleteIDs(std::vector<std::string> ids) {
    {
        std::lock_guard lock(mutex_);
        // Matched on the envelope's id because the map key may be a replace key. Deleting the id
        // of an envelope that has since been replaced leaves its successor, with its own id, in
        // place.
        std::erase_if(records_, [&](const auto& entry) {
            return std::find(ids.begin(), ids.end(), entry.second.id) != ids.end();
        });
    }
    co_return;
}

void InMemoryMailbox::setFailNextFetches(int count) {
    std::lock_guard lock(mutex_);
    failNextFetches_ = count;
}

int InMemoryMailbox::failNextFetches() const {
    std::lock_guard lock(mutex_);
    return failNextFetches_;
}

std::size_t InMemoryMailbox::count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::size_t InMemoryMailbox::fetchCount() const {
    std::lock_guard lock(mutex_);
    return fetches_;
}

}  // namespace lanternfig
