#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "CompanionControlling.h"

namespace lanternfig {

// A Companion client that tells its watcher of every stop request it passes
// on: when the request leaves and when its answer comes. Stops that go round
// the stop flow (a paired phone's) count as the user's own this way from the
// moment they are sent, as the flow's own stops do.
//
// The answer is taken for the watcher even when the caller is gone by then,
// so a stop on its way is always finished; the caller hears it only while it
// lives. Everything runs on the thread of `watcher`'s object (the GUI thread).
class WatchedCompanion final : public CompanionControlling {
public:
    struct Watcher {
        QObject* context = nullptr;  // nothing is told once it is gone
        std::function<void(const std::string& serverID)> sent;
        std::function<void(const std::string& serverID, const CompanionKillAnswer& answer)> answered;
    };

    WatchedCompanion(std::shared_ptr<CompanionControlling> inner, Watcher watcher);

    void status(QObject* receiver, StatusDone done) override;
    void kill(const std::string& serverID, bool force, QObject* receiver, KillDone done) override;

private:
    std::shared_ptr<CompanionControlling> inner_;
    QPointer<QObject> context_;
    Watcher watcher_;
};

}  // namespace lanternfig
