/*
 * Passes both questions on to the inner client, and for a stop also tells the watcher when it is
 * sent and answered.
 */
#include "WatchedCompanion.h"

namespace lanternfig {

WatchedCompanion::WatchedCompanion(std::shared_ptr<CompanionControlling> inner, Watcher watcher)
    : inner_(std::move(inner)), context_(watcher.context), watcher_(std::move(watcher)) {}

void WatchedCompanion::status(QObject* receiver, StatusDone done) { inner_->status(receiver, std::move(done)); }

void WatchedCompanion::kill(const std::string& serverID, bool force, QObject* receiver, KillDone done) {
    if (!context_) return inner_->kill(serverID, force, receiver, std::move(done));
    // Told before the request leaves, so the watcher hears of the stop before its answer.
    watcher_.sent(serverID);
    // Answered to the watcher's object, which outlives every caller here.
    inner_->kill(serverID, force, context_.data(),
                 [answered = watcher_.answered, serverID, caller = QPointer<QObject>(receiver),
                  done = std::move(done)](const CompanionKillAnswer& answer) {
                     answered(serverID, answer);
                     if (caller) done(answer);
                 });
}

}  // namespace lanternfig
