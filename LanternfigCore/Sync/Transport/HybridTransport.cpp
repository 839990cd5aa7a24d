/*
 * Fans envelopes out to several transports and merges what they receive. Sending and answering
 * share one loop that tries the transports one after another and counts a single acceptance as
 * success. Each subscription starts a reading task per transport, and the tasks offer every id to
 * a shared memory guarded by a mutex before yielding the envelope. They hold that memory weakly,
 * so delivery stops once the HybridTransport is gone.
 */
#include "Sync/Transport/HybridTransport.h"

#include <asio/strand.hpp>

#include <exception>

#include "Sync/Transport/CancellableTask.h"

namespace lanternfig {

HybridTransport::HybridTransport(asio::any_io_executor executor, std::vector<std::shared_ptr<SyncTransport>> transports)
    : executor_(std::move(executor)), transports_(std::move(transports)), seen_(std::make_shared<Seen>()) {}

bool HybridTransport::Seen::firstSight(const std::string& id) {
    std::lock_guard lock(mutex);
    // A repeat does not renew an id's place: its age counts from the first sight.
    if (!ids.insert(id).second) return false;
    order.push_back(id);
    // The 513th id drops the 128 oldest and leaves 385. A forgotten id counts as new if it comes
    // again.
    if (order.size() > seenLimit) {
        for (std::size_t i = 0; i < seenForgotten; ++i) {
            ids.erase(order.front());
            order.pop_front();
        }
    }
    return true;
}

std::size_t HybridTransport::seenCount() const {
    std::lock_guard lock(seen_->mutex);
    return seen_->order.size();
}

asio::awaitable<void> HybridTransport::send(SyncEnvelope envelope) {
    co_await sendOnEach(std::move(envelope), std::nullopt);
}

asio::awaitable<void> HybridTransport::answer(SyncEnvelope envelope, std::string_view requestID) {
    co_await sendOnEach(std::move(envelope), std::string(requestID));
}

asio::awaitable<void> HybridTransport::sendOnEach(SyncEnvelope envelope, std::optional<std::string> requestID) {
    bool accepted = false;
    std::exception_ptr lastError;
    // A failure does not stop the loop: if the first transport throws and the second accepts, the
    // call succeeds and the error is dropped.
    for (const auto& transport : transports_) {
        try {
            if (requestID) {
                co_await transport->answer(envelope, *requestID);
            } else {
                co_await transport->send(envelope);
            }
            accepted = true;
        } catch (...) {
            lastError = std::current_exception();
        }
    }
    if (!accepted && lastError) std::rethrow_exception(lastError);
}

asio::awaitable<void> HybridTransport::awaitRoom(std::string_view deviceID) {
    const std::string id(deviceID);  // the caller's view may not outlive the first suspension
    for (const auto& transport : transports_) co_await transport->awaitRoom(id);
}

void HybridTransport::markProven(std::string_view deviceID, std::string_view envelopeID) {
    for (const auto& transport : transports_) transport->markProven(deviceID, envelopeID);
}

EnvelopeStream HybridTransport::subscribe(std::string_view deviceID) {
    auto [merged, output] = EnvelopeStream::make();
    std::vector<CancellableTask> readers;
    for (const auto& transport : transports_) {
        // Each task has a strand of its own, so tasks may run in parallel.
        readers.push_back(CancellableTask::spawn(
            asio::make_strand(executor_),
            [inner = transport->subscribe(deviceID), out = output,
             weak = std::weak_ptr<Seen>(seen_)]() mutable -> asio::awaitable<void> {
                while (auto envelope = co_await inner.next()) {
                    // Locked per envelope, not across the wait, so an idle reader does not keep
                    // the memory alive.
                    auto seen = weak.lock();
                    if (!seen) continue;  // the hybrid is gone: drain without delivering
                    if (seen->firstSight(envelope->id)) out.yield(std::move(*envelope));
                }
            }));
    }
    // The handler keeps its own copy of the task handles, as the local vector ends with this call.
    output.onTermination([readers] {
        for (const auto& reader : readers) reader.cancel();
    });
    // A structured binding is not moved implicitly on return.
    return std::move(merged);
}

}  // namespace lanternfig
