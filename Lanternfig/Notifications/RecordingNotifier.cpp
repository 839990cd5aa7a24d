/*
 * Answers status questions with a fixed yes and appends each post to a list that a mutex guards
 * across threads.
 */
#include "Notifications/RecordingNotifier.h"

namespace lanternfig {

void RecordingNotifier::requestAuthorization(QObject* receiver, StatusDone done) {
    authorizationStatus(receiver, std::move(done));
}

void RecordingNotifier::authorizationStatus(QObject* receiver, StatusDone done) {
    // Queued, so `done` runs from the receiver's event loop, never inside this call.
    QMetaObject::invokeMethod(
        receiver, [done = std::move(done)] { done(NotificationAuthorization::authorized); }, Qt::QueuedConnection);
}

void RecordingNotifier::post(const NotificationRequest& request) {
    std::lock_guard guard(lock_);
    posted_.push_back(request);
}

std::vector<NotificationRequest> RecordingNotifier::posted() const {
    std::lock_guard guard(lock_);
    return posted_;
}

}  // namespace lanternfig
