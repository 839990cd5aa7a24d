#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"

namespace lanternfig {

// What the application model needs of the phone sync: starting its host,
// whether the host runs, and handing it each new list. The model works
// without one (no phone sync at all).
class SyncHosting {
public:
    virtual ~SyncHosting() = default;

    // Starts the host when it does not run yet.
    virtual void start() = 0;
    // At launch, with remote access on: starts the host when a phone may
    // call, that is, when a paired phone is still active.
    virtual void startAtLaunch() = 0;
    // At launch, with remote access off: nothing listens, and a paired phone
    // still active (which cannot reach this computer then) is told of.
    virtual void launchWithoutRemoteAccess() = 0;
    virtual bool hasHost() const = 0;
    // The visible list and whether stopping is possible now.
    virtual void publish(const std::vector<Server>& servers, bool canStop) = 0;

    // Run after every stop a paired phone asked for, with the server's id.
    std::function<void(const std::string& serverID)> onRemoteStop;
};

}  // namespace lanternfig
