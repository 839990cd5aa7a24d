#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Monitoring/ListOptions.h"

namespace lanternfig::ListPresenter {

// Why the options hide a server. The rules test them in another order:
// port, process, nonWeb, desktopApp.
enum class HiddenReason { nonWeb, desktopApp, port, process };

// The reason of the first rule that hides the server; nothing when visible.
std::optional<HiddenReason> hiddenReason(const Server& server, const ListOptions& options);
bool isVisible(const Server& server, const ListOptions& options);

// The executable lies inside a desktop application (never without a path).
bool isDesktopAppServer(const Server& server);

// The visible servers in the options' order.
std::vector<Server> apply(const std::vector<Server>& servers, const ListOptions& options);
// How many servers are hidden, each counted once.
std::ptrdiff_t hiddenCount(const std::vector<Server>& servers, const ListOptions& options);

// A stable sort; every order ends in port, then pid. Names compare ignoring
// case by Unicode scalar values, never by a locale's collation.
std::vector<Server> sorted(std::vector<Server> servers, ServerSort sort);

}  // namespace lanternfig::ListPresenter
