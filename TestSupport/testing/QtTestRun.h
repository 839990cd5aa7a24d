#pragma once

#include <functional>

namespace lanternfig::testing {

// The one runner of every Qt program's tests (their main()): so that no test
// follows or touches the developer's real desktop, it
// - runs offscreen with the software renderer unless a platform was chosen
//   (the screenshot runs choose xcb under Xvfb),
// - hides the session bus, unless ctest gave the run a private one of its
//   own (LANTERNFIG_PRIVATE_SESSION_BUS=1 under dbus-run-session): the
//   desktop's settings portal, notification server and a running Lanternfig
//   stay out of reach,
// - points XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME
//   at temporary folders removed after the run,
// then makes one QApplication (menus are widgets) with the Fusion controls
// style and runs every test. `ready` runs once the application exists.
int runQtTests(int argc, char** argv, const std::function<void()>& ready = {});

}  // namespace lanternfig::testing
