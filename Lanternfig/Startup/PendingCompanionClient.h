#pragma once

#include "Stopping/CompanionControlling.h"

namespace lanternfig {

// Stands in for the Companion client until the application talks to the
// Companion: every status is "unknown" (nobody could ask) and every stop
// fails, so no surface offers a stop it cannot make.
class PendingCompanionClient final : public CompanionControlling {
public:
    void status(QObject* receiver, StatusDone done) override;
    void kill(const std::string& serverID, bool force, QObject* receiver, KillDone done) override;
};

}  // namespace lanternfig
