/*
 * Gives transports without separately tracked connections their defaults, so such a transport has
 * to implement just send and subscribe. Queries report nothing known, hints are dropped, and
 * answerOn returns false without sending, which leaves the answer still owed by the caller.
 */
#include "Sync/Transport/SyncTransport.h"

namespace lanternfig {

asio::awaitable<void> SyncTransport::answer(SyncEnvelope envelope, std::string_view) {
    co_await send(std::move(envelope));
}

asio::awaitable<void> SyncTransport::awaitRoom(std::string_view) { co_return; }

void SyncTransport::markProven(std::string_view, std::string_view) {}

SyncTransport::Carrier SyncTransport::carrierOf(std::string_view, std::string_view) { return Carrier::unknown; }

std::optional<SyncTransport::Way> SyncTransport::wayOf(std::string_view, std::string_view) { return std::nullopt; }

bool SyncTransport::wayOpen(Way) { return false; }

asio::awaitable<bool> SyncTransport::answerOn(SyncEnvelope, Way) { co_return false; }

void SyncTransport::holdForAnswer(Way, double) {}

}  // namespace lanternfig
