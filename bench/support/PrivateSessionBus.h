#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ProcessFigures.h"

namespace lanternfig::bench {

// A session bus of the benchmark's own (dbus-daemon on a socket in `folder`),
// made this process's session bus too, so that the keyring calls made here
// and the application's name live on it and nowhere else.
class PrivateSessionBus {
public:
    // Throws std::runtime_error when the daemon does not come up.
    explicit PrivateSessionBus(const std::string& folder);

    const std::string& address() const { return address_; }
    std::string environmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

    // Whether `name` has an owner on the bus now.
    bool hasOwner(const std::string& name) const;
    // Waits up to `timeout` for `name` to have an owner.
    bool waitForOwner(const std::string& name, std::chrono::seconds timeout) const;
    // Calls org.freedesktop.Application.Activate on the application; false
    // when it did not answer.
    bool activateApplication() const;
    // The same with ActivateAction(`action`), as a desktop's menu asks for
    // one ("preferences": the settings window).
    bool activateAction(const std::string& action) const;

private:
    std::optional<OwnedChild> daemon_;
    std::string address_;
};

}  // namespace lanternfig::bench
