#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Command.h"
#include "Discovery/ServerModel.h"

namespace lanternfig::cli {

// Reads the servers listening now; throws SocketTableError when it cannot.
using ScanStep = std::function<std::vector<Server>(Timestamp now)>;

// `lanternfig list`: one line per server, "No servers are listening." when
// there are none, and "Couldn't read the list of listening ports." (exit 1)
// when the table cannot be read.
int listCommand(const std::vector<std::string>& arguments, Streams streams);
int runList(const std::vector<std::string>& arguments, Streams streams, const ScanStep& scan);

}  // namespace lanternfig::cli
