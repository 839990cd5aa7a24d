/*
 * Answers both requests with fixed results, posted to the receiver's event loop so that no
 * callback runs inside the call.
 */
#include "Startup/PendingCompanionClient.h"

namespace lanternfig {

// If the receiver is destroyed first, the answer is dropped.
void PendingCompanionClient::status(QObject* receiver, StatusDone done) {
    QMetaObject::invokeMethod(
        receiver, [done = std::move(done)] { done(CompanionAvailability::unknown()); }, Qt::QueuedConnection);
}

void PendingCompanionClient::kill(const std::string&, bool, QObject* receiver, KillDone done) {
    QMetaObject::invokeMethod(
        receiver, [done = std::move(done)] { done(CompanionFailure::other("The Companion can't be reached yet.")); },
        Qt::QueuedConnection);
}

}  // namespace lanternfig
