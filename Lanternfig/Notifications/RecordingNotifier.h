#pragma once

#include <mutex>
#include <vector>

#include "Notifications/Notifying.h"

namespace lanternfig {

// Keeps every request instead of showing it; for tests. Always authorized.
class RecordingNotifier final : public Notifying {
public:
    void requestAuthorization(QObject* receiver, StatusDone done) override;
    void authorizationStatus(QObject* receiver, StatusDone done) override;
    void post(const NotificationRequest& request) override;

    std::vector<NotificationRequest> posted() const;

private:
    mutable std::mutex lock_;
    std::vector<NotificationRequest> posted_;
};

}  // namespace lanternfig
