#pragma once

#include <QObject>

#include <functional>
#include <string>

#include "Companion/CompanionAnswers.h"

namespace lanternfig {

// The two questions the application asks the Companion. Both return at once;
// the answer comes later on the thread the implementation belongs to (the GUI
// thread), and is dropped when `receiver` is gone by then, so an answer never
// reaches an owner that no longer exists. Neither ever fails: every failure is
// an answer.
class CompanionControlling {
public:
    using StatusDone = std::function<void(const CompanionAvailability&)>;
    using KillDone = std::function<void(const CompanionKillAnswer&)>;

    virtual ~CompanionControlling() = default;

    virtual void status(QObject* receiver, StatusDone done) = 0;
    // SIGKILL when `force`, else SIGTERM, for the server with that id.
    virtual void kill(const std::string& serverID, bool force, QObject* receiver, KillDone done) = 0;
};

}  // namespace lanternfig
