/*
 * Lets a coroutine stop a server through the Companion client, which lives on the GUI thread.
 * stop() suspends the coroutine, queues the request to the receiver's thread, and resumes with the
 * answer translated into the remote side's terms. The completion handler sits in a shared
 * PendingStop, which hands it out once, whichever path answers first.
 */
#include "Sync/CompanionStopper.h"

#include <QMetaObject>

#include "Sync/SyncCoreHeaders.h"

#include <mutex>

#include "Stopping/CompanionControlling.h"

namespace lanternfig {

namespace {

RemoteResult::Outcome remoteOutcome(CompanionKillResult::Outcome outcome) {
    using From = CompanionKillResult::Outcome;
    using To = RemoteResult::Outcome;
    switch (outcome) {
    case From::terminated: return To::terminated;
    case From::respawned: return To::respawned;
    case From::stillRunning: return To::stillRunning;
    case From::refused: return To::refused;
    case From::stale: return To::stale;
    case From::permissionDenied: return To::permissionDenied;
    case From::failed: return To::failed;
    }
    // Reached only by a value outside the enum, which counts as a failure.
    return To::failed;
}

// One answer for one stop, whoever gives it first: the Companion, or the
// finding that nobody is left on the GUI thread to ask it.
template <typename Handler>
struct PendingStop {
    explicit PendingStop(Handler h) : handler(std::move(h)) {}
    void complete(RemoteStopper::Answer answer) {
        // The handler is taken out under the lock and run after it is released, so the resumed
        // code never runs with the mutex held. A second call finds it empty and returns.
        std::optional<Handler> taken;
        {
            std::lock_guard lock(mutex);
            if (!handler) return;
            taken.emplace(std::move(*handler));
            handler.reset();
        }
        // The answer arrives on the GUI thread, but the coroutine has to go on where it belongs,
        // so the handler is dispatched to its own executor.
        auto executor = asio::get_associated_executor(*taken);
        asio::dispatch(executor, [h = std::move(*taken), answer = std::move(answer)]() mutable {
            std::move(h)(std::move(answer));
        });
    }
    std::mutex mutex;
    std::optional<Handler> handler;
};

}  // namespace

// Failures have no outcome of their own: a missing Companion becomes companionUnavailable, while a
// timeout, a refusal or anything else becomes failed with a text.
RemoteStopper::Answer CompanionStopper::answerFor(const CompanionKillAnswer& answer) {
    if (const auto* result = std::get_if<CompanionKillResult>(&answer)) {
        return {remoteOutcome(result->outcome), result->message};
    }
    const auto& failure = std::get<CompanionFailure>(answer);
    switch (failure.kind) {
    case CompanionFailure::Kind::refused:
    case CompanionFailure::Kind::other: return {RemoteResult::Outcome::failed, failure.message};
    case CompanionFailure::Kind::timedOut: return {RemoteResult::Outcome::failed, timedOutText};
    case CompanionFailure::Kind::notInstalled: return {RemoteResult::Outcome::companionUnavailable, unavailableText};
    }
    return {RemoteResult::Outcome::failed, failure.message};
}

asio::awaitable<RemoteStopper::Answer> CompanionStopper::stop(std::string serverID, bool force) {
    auto initiation = [this, serverID = std::move(serverID), force](auto handler) {
        using Handler = decltype(handler);
        // Shared because asio's coroutine handler can only be moved, while the Companion's
        // callback is a std::function and must be copyable. The fallback below also needs it after
        // `ask` was moved away.
        auto pending = std::make_shared<PendingStop<Handler>>(std::move(handler));
        QPointer<QObject> receiver = receiver_;
        auto ask = [pending, companion = companion_, receiver, serverID, force] {
            if (!receiver) return pending->complete(answerFor(CompanionFailure::notInstalled()));
            companion->kill(serverID, force, receiver.data(),
                            [pending](const CompanionKillAnswer& answer) { pending->complete(answerFor(answer)); });
        };
        // If the receiver is already gone or the call cannot be queued, the stop is answered at
        // once as if no Companion were installed.
        if (!receiver || !QMetaObject::invokeMethod(receiver.data(), std::move(ask), Qt::QueuedConnection)) {
            pending->complete(answerFor(CompanionFailure::notInstalled()));
        }
    };
    auto waiting = asio::async_initiate<decltype(asio::use_awaitable), void(Answer)>(std::move(initiation),
                                                                                      asio::use_awaitable);
    co_return co_await std::move(waiting);
}

}  // namespace lanternfig
