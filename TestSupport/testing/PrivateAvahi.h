#pragma once

// What a test needs to run its own avahi-daemon in a network namespace of
// its own: a system bus config for a private dbus-daemon (the daemon's only
// bus) and a daemon config that keeps to the namespace's loopback interface.
#include <string>

namespace lanternfig::testing {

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

}  // namespace lanternfig::testing
