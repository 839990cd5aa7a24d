#pragma once

// The real `lanternfig` command-line tool in a child process. It is never
// given a session bus, so nothing it does reaches an application the user runs.

#include <string>
#include <vector>

#include "testing/ChildProcess.h"

namespace lanternfig::testing {

struct ToolRun {
    int status;
    std::string output;  // standard output, and standard error when asked for
};

inline ToolRun runLanternfig(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                             bool withStandardError = true) {
    arguments.insert(arguments.begin(), binDir() + "/lanternfig");
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lanternfig-test-bus");
    auto tool = ChildProcess::start(arguments, {withStandardError, environment});
    std::string output = tool.readAll();
    return {tool.wait(), output};
}

}  // namespace lanternfig::testing
