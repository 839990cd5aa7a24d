/*
 * Moves envelopes through a shared mailbox, with one polling coroutine per subscription. A
 * subscription registers a nudge channel under its device id and starts the loop, which fetches
 * past a cursor, sorts, delivers, deletes what was addressed to this device, and then sleeps until
 * the interval ends or a nudge arrives. The cursor and the set of delivered ids belong to one loop
 * and are lost with it; only the nudge map is shared, under the mutex. The loop holds the
 * transport weakly, so a running subscription does not keep it alive.
 */
#include "Sync/Cloud/CloudTransport.h"

#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "Sync/Transport/CancellableTask.h"

namespace lanternfig {

namespace {

// Separates a cancelled operation, which must end the loop, from a mailbox failure, which only
// costs one round.
bool isCancellation(const std::system_error& error) { return error.code() == asio::error::operation_aborted; }

// Seconds between polls when a caller passes no usable interval: often enough
// to notice a message, rare enough to cost the mailbox nothing.
constexpr double fallbackPollInterval = 60;

std::chrono::steady_clock::duration intervalDuration(double seconds) {
    // Callers pass a finite, non-negative interval; anything else polls once a minute.
    if (!std::isfinite(seconds) || seconds < 0) seconds = fallbackPollInterval;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

std::shared_ptr<CloudTransport> CloudTransport::make(asio::any_io_executor executor,
                                                     std::shared_ptr<CloudMailbox> mailbox, double pollInterval) {
    return std::shared_ptr<CloudTransport>(new CloudTransport(std::move(executor), std::move(mailbox), pollInterval));
}

CloudTransport::CloudTransport(asio::any_io_executor executor, std::shared_ptr<CloudMailbox> mailbox,
                               double pollInterval)
    : executor_(std::move(executor)), mailbox_(std::move(mailbox)), pollInterval_(pollInterval) {}

// Two states from A to B share a key, so the second replaces the first in the mailbox; a state
// from A to everyone has "*" as its last part and is kept apart. Without a key, envelopes do not
// replace each other this way.
std::optional<std::string> CloudTransport::replaceKey(const SyncEnvelope& envelope) {
    if (envelope.kind != SyncEnvelope::Kind::advert && envelope.kind != SyncEnvelope::Kind::state) return std::nullopt;
    return std::string(rawValue(envelope.kind)) + "|" + envelope.from + "|" + envelope.to.value_or("*");
}

asio::awaitable<void> CloudTransport::send(SyncEnvelope envelope) {
    // The key is computed first because the next line moves the envelope away.
    auto key = replaceKey(envelope);
    co_await mailbox_->save(std::move(envelope), std::move(key));
}

EnvelopeStream CloudTransport::subscribe(std::string_view deviceID) {
    auto [stream, output] = EnvelopeStream::make();
    // A capacity of one is enough: a waiting signal already causes a fetch, and a second one would
    // add nothing.
    auto [nudges, nudger] = NudgeStream::make(1);
    {
        std::lock_guard lock(mutex_);
        // Registered before the loop starts, so a nudge that comes right after subscribing is held
        // in the channel. A second subscription for the same device replaces the entry and
        // receives the nudges from then on.
        nudges_.insert_or_assign(std::string(deviceID), nudger);
    }
    // The strand keeps the loop's timer wait and nudge wait, which are pending side by side, from
    // running at the same time on a multi-threaded executor.
    auto task = CancellableTask::spawn(
        asio::make_strand(executor_),
        [weak = weak_from_this(), id = std::string(deviceID), out = output, n = std::move(nudges)]() mutable {
            return poll(std::move(weak), std::move(id), std::move(out), std::move(n));
        });
    // When the consumer ends the stream, the loop is cancelled even if it is in the middle of a
    // fetch or a sleep.
    output.onTermination([task] { task.cancel(); });
    return std::move(stream);
}

void CloudTransport::nudge(std::string_view deviceID) {
    // The continuation is copied out so that the yield happens without the mutex held.
    std::optional<NudgeStream::Continuation> channel;
    {
        std::lock_guard lock(mutex_);
        if (auto found = nudges_.find(deviceID); found != nudges_.end()) channel = found->second;
    }
    if (channel) channel->yield(true);  // a full channel already holds a signal
}

asio::awaitable<void> CloudTransport::poll(std::weak_ptr<CloudTransport> weak, std::string deviceID,
                                           EnvelopeStream::Continuation output, NudgeStream nudges) {
    using namespace asio::experimental::awaitable_operators;
    std::unordered_set<std::string> delivered;
    // The lowest possible time makes the first fetch return everything still waiting for the
    // device.
    Timestamp cursor{std::numeric_limits<double>::lowest()};
    asio::steady_timer timer(co_await asio::this_coro::executor);
    bool nudgesEnded = false;
    for (;;) {
        std::shared_ptr<CloudMailbox> mailbox;
        std::chrono::steady_clock::duration interval{};
        // The strong reference lives only inside this branch. The mailbox is kept for the round's
        // fetch and delete, and a transport that has gone away is noticed at the start of the next
        // round.
        if (auto transport = weak.lock()) {
            mailbox = transport->mailbox_;
            interval = intervalDuration(transport->pollInterval_);
        } else {
            co_return;
        }

        std::optional<std::vector<SyncEnvelope>> fetched;
        try {
            fetched = co_await mailbox->fetch(deviceID, cursor);
        } catch (const std::system_error& error) {
            // Swallowing a cancellation would keep the loop running after its consumer left. Any
            // other system error leaves `fetched` empty, and the round goes straight to waiting.
            if (isCancellation(error)) throw;
        } catch (const std::exception&) {
            // Offline or refused: wait and poll again from the same cursor.
        }

        if (fetched) {
            // The mailbox promises no order. Envelopes sent at 5, 3 and 4 are delivered as 3, 4,
            // 5, and the cursor ends at 5.
            std::stable_sort(fetched->begin(), fetched->end(),
                             [](const SyncEnvelope& a, const SyncEnvelope& b) { return a.sentAt < b.sentAt; });
            std::vector<std::string> consumed;
            for (auto& envelope : *fetched) {
                if (!delivered.insert(envelope.id).second) continue;
                if (!(envelope.sentAt < cursor)) cursor = envelope.sentAt;
                // An envelope for everyone stays for the other devices.
                if (envelope.to == deviceID) consumed.push_back(envelope.id);
                // Returning here skips the delete below, so envelopes of this batch stay in the
                // mailbox when the consumer is gone.
                if (output.yield(std::move(envelope)) == EnvelopeStream::YieldResult::terminated) co_return;
            }
            if (delivered.size() > deliveredLimit) {
                auto keep = delivered.begin();
                std::advance(keep, deliveredKept);
                delivered.erase(keep, delivered.end());
            }
            if (!consumed.empty()) {
                try {
                    co_await mailbox->deleteIDs(std::move(consumed));
                } catch (const std::system_error& error) {
                    if (isCancellation(error)) throw;
                } catch (const std::exception&) {
                    // Fetched again only when newer than the cursor; `delivered` skips the rest.
                }
            }
        }
        // Let go before the sleep, so a waiting loop does not keep the mailbox alive.
        mailbox.reset();

        timer.expires_after(interval);
        if (nudgesEnded) {
            co_await timer.async_wait(asio::use_awaitable);
            continue;
        }
        // Whichever wait finishes first cancels the other. Index 0 is the timer, index 1 the nudge
        // channel; an empty value at index 1 means the channel has ended, and waiting on it again
        // would return at once and turn the loop into constant polling.
        auto woken = co_await (timer.async_wait(asio::use_awaitable) || nudges.next(asio::use_awaitable));
        // A later subscription for the device took the nudges over and ended
        // this channel: from now on only the interval wakes this loop.
        if (woken.index() == 1 && !std::get<1>(woken)) nudgesEnded = true;
    }
}

}  // namespace lanternfig
