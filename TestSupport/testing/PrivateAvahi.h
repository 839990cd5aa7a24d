#pragma once

// What a test needs to run its own avahi-daemon in a network namespace of
// its own: a system bus config for a private dbus-daemon (the daemon's only
// bus) and a daemon config that keeps to the namespace's loopback interface.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testing/ChildProcess.h"
#include "testing/PrivateNamespaces.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig::testing {

// A daemon the test started, stopped with the test.
struct PrivateDaemon {
    explicit PrivateDaemon(ChildProcess started) : process(std::move(started)) {}
    ChildProcess process;
    ~PrivateDaemon() {
        if (process.pid() > 0) ::kill(process.pid(), SIGTERM);
    }
};

inline std::string privateSystemBusConfig(const std::string& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <listen>unix:path=" + socket + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"root\"/>\n"
           "    <allow own=\"org.freedesktop.Avahi\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// Only the namespace's own loopback interface: nothing leaves it.
inline constexpr const char* loopbackAvahiConfig =
    "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
    "[wide-area]\nenable-wide-area=no\n"
    "[publish]\npublish-hinfo=no\npublish-workstation=no\npublish-addresses=yes\n";

// Inside the test's own network and mount namespaces: the loopback with
// multicast, a private /run/avahi-daemon, and a private system bus whose
// address the caller sets as DBUS_SYSTEM_BUS_ADDRESS. Writes the daemon's
// config into `folder` too. Gives the reason when a step fails.
inline std::optional<std::string> startPrivateSystemBus(const std::filesystem::path& folder,
                                                        std::optional<PrivateDaemon>& bus, std::string& address) {
    if (ChildProcess::start({"/usr/sbin/ip", "link", "set", "lo", "multicast", "on", "up"}).wait() != 0) {
        return "ip link set lo multicast on up failed in the test's network namespace";
    }
    // The daemon's pid file and socket, private to this mount namespace.
    ::mkdir("/run/avahi-daemon", 0755);
    if (::mount("tmpfs", "/run/avahi-daemon", "tmpfs", 0, "mode=0755") != 0) {
        return std::string("mount tmpfs on /run/avahi-daemon: ") + std::strerror(errno);
    }
    const std::string socket = (folder / "system-bus").string();
    std::ofstream(folder / "bus.conf") << privateSystemBusConfig(socket);
    std::ofstream(folder / "avahi-daemon.conf") << loopbackAvahiConfig;
    bus.emplace(ChildProcess::start(
        {"/usr/bin/dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork", "--print-address"}));
    if (!bus->process.readLine(std::chrono::seconds(60))) return "dbus-daemon for the private system bus did not start";
    address = "unix:path=" + socket;
    return std::nullopt;
}

// The avahi-daemon on that bus, with the config startPrivateSystemBus wrote.
inline ChildProcess startAvahiDaemon(const std::filesystem::path& folder) {
    return ChildProcess::start({"/usr/sbin/avahi-daemon", "--no-drop-root", "--no-chroot",
                                              "--no-rlimits", "--no-proc-title", "-f",
                                              (folder / "avahi-daemon.conf").string()},
                                             {.captureStderr = true, .environment = {}});
}

}  // namespace lanternfig::testing
