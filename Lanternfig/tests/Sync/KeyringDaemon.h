#pragma once

// A real gnome-keyring-daemon on the test's private session bus, its login
// keyring unlocked with an empty password in the test's own folders, so the
// user's own keyring is never touched. Ended with SIGTERM when it goes.
// Includes GLib's D-Bus headers: a file that includes this stays out of the
// unity build.
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "testing/ChildProcess.h"
#include "testing/SecretServiceBus.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig::testing {

// HOME and the XDG data, config and cache folders under `folder`, and no
// system bus (so nothing is advertised and hostnamed is not asked), for as
// long as it lives.
class PrivateHome {
public:
    explicit PrivateHome(TemporaryFolder& folder)
        : home_("HOME", folder.folder("home")),
          data_("XDG_DATA_HOME", folder.folder("home/.local/share")),
          config_("XDG_CONFIG_HOME", folder.folder("home/.config")),
          cache_("XDG_CACHE_HOME", folder.folder("home/.cache")),
          systemBus_("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string()) {}

private:
    ScopedEnvironment home_, data_, config_, cache_, systemBus_;
};

// A PrivateHome with an XDG_RUNTIME_DIR of its own, private to the user as a
// session's is, for an application started in the test's own session.
class PrivateSession {
public:
    explicit PrivateSession(TemporaryFolder& folder) : runtime_("XDG_RUNTIME_DIR", runtimeFolder(folder)), home_(folder) {}

private:
    static std::string runtimeFolder(TemporaryFolder& folder) {
        const std::string runtime = folder.folder("runtime");
        ::chmod(runtime.c_str(), 0700);
        return runtime;
    }

    ScopedEnvironment runtime_;
    PrivateHome home_;
};

class KeyringDaemon {
public:
    static constexpr const char* program = "/usr/bin/gnome-keyring-daemon";

    // Empty when it serves the Secret Service; else why it does not (the
    // daemon missing, or it did not take the name), for a loud skip.
    std::optional<std::string> start() {
        if (::access(program, X_OK) != 0) return std::string("gnome-keyring-daemon is not installed");
        daemon_.emplace(ChildProcess::start({program, "--unlock", "--foreground", "--components=secrets"},
                                            {.captureStderr = true, .environment = {}}));
        daemon_->send("");  // the empty password
        daemon_->closeInput();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!secretServiceOwned() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (secretServiceOwned()) return std::nullopt;
        ::kill(daemon_->pid(), SIGTERM);  // our own child
        std::string said = daemon_->readAll();
        daemon_.reset();
        return "gnome-keyring-daemon did not take the Secret Service name: " + said;
    }

    // Gone with its name, and this process's libsecret forgets it: a later
    // test's daemon (the unprivileged stage runs every live test in one
    // process on one bus) is then asked afresh instead of through a proxy
    // of this dead one.
    ~KeyringDaemon() {
        if (!daemon_) return;
        ::kill(daemon_->pid(), SIGTERM);  // our own child
        daemon_->wait();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (secretServiceOwned() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        secret_service_disconnect();
    }

private:
    std::optional<ChildProcess> daemon_;
};

}  // namespace lanternfig::testing
