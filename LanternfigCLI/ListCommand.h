#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Command.h"
#include "Discovery/ServerModel.h"

namespace lanternfig::cli {

// Reads the servers listening now; throws SocketTableError when it cannot.
using ScanStep = std::function<std::vector<Server>(Timestamp now)>;

// `lanternfig list [--all] [--json [--pretty] [--command-lines]]`: one line
// per server, or with --json the scan report (compact, or indented with
// --pretty). Like the panel's default list it leaves out plain TCP listeners
// and desktop applications' servers unless --all is given. "No servers are
// listening." when there are none; "Couldn't read the list of listening
// ports." on standard error (exit 1) when the table cannot be read; usage
// errors exit 2.
int listCommand(const std::vector<std::string>& arguments, Streams streams);
int runList(const std::vector<std::string>& arguments, Streams streams, const ScanStep& scan);

}  // namespace lanternfig::cli
