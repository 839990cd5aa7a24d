#pragma once

// A Companion client whose answers the test gives by hand, and a scheduler
// whose timers the test fires by hand.

#include <QPointer>

#include <string>
#include <vector>

#include "Stopping/CompanionControlling.h"
#include "PhasePrinting.h"
#include "Stopping/KillCoordinator.h"

namespace lanternfig::testing {

class FakeCompanion : public CompanionControlling {
public:
    struct StatusCall {
        QPointer<QObject> receiver;
        StatusDone done;
    };
    struct KillCall {
        std::string serverID;
        bool force = false;
        QPointer<QObject> receiver;
        KillDone done;
    };

    void status(QObject* receiver, StatusDone done) override { statuses.push_back({receiver, std::move(done)}); }
    void kill(const std::string& serverID, bool force, QObject* receiver, KillDone done) override {
        kills.push_back({serverID, force, receiver, std::move(done)});
    }

    // Answers the status request `index` (the last by default), as the real client would.
    void answerStatus(const CompanionAvailability& availability, int index = -1) {
        auto& call = statuses.at(index < 0 ? statuses.size() - 1 : static_cast<std::size_t>(index));
        if (call.receiver) call.done(availability);
    }
    void answerKill(const CompanionKillAnswer& answer, int index = -1) {
        auto& call = kills.at(index < 0 ? kills.size() - 1 : static_cast<std::size_t>(index));
        if (call.receiver) call.done(answer);
    }

    std::vector<StatusCall> statuses;
    std::vector<KillCall> kills;
};

class ManualSchedule {
public:
    struct Timer {
        double seconds = 0;
        QPointer<QObject> context;
        std::function<void()> action;
    };

    KillCoordinator::Schedule function() {
        return [this](double seconds, QObject* context, std::function<void()> action) {
            timers.push_back({seconds, context, std::move(action)});
        };
    }
    // Lets every pending timer run out, in the order they were set.
    void elapse() {
        auto due = std::move(timers);
        timers.clear();
        for (auto& timer : due) {
            if (timer.context) timer.action();
        }
    }

    std::vector<Timer> timers;
};

}  // namespace lanternfig::testing
