#pragma once

#include <QObject>

#include <functional>

#include "Monitoring/NotificationRequest.h"

namespace lanternfig {

// Whether notifications can be shown. On a Linux desktop nobody is asked: a
// notification service on the session bus shows them, or nothing can.
enum class NotificationAuthorization { notDetermined, denied, authorized };

// Posts notifications for the model and the phone sync. Nothing here fails or
// waits: a post that cannot be shown is dropped.
class Notifying {
public:
    using StatusDone = std::function<void(NotificationAuthorization)>;

    virtual ~Notifying() = default;

    // The answer arrives on the GUI thread, and not at all when `receiver` is gone.
    virtual void requestAuthorization(QObject* receiver, StatusDone done) = 0;
    virtual void authorizationStatus(QObject* receiver, StatusDone done) = 0;
    // Calls `changed` with the new answer each time it changes by itself (a
    // service starts or stops), until `receiver` is gone. A notifier whose
    // answer cannot change that way never calls it.
    virtual void followAuthorization(QObject* receiver, StatusDone changed) {
        (void)receiver;
        (void)changed;
    }
    virtual void post(const NotificationRequest& request) = 0;
};

}  // namespace lanternfig
