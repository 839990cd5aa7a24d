#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Companion/DesktopApplications.h"
#include "Discovery/ServerModel.h"
#include "Monitoring/ListOptions.h"

namespace lanternfig::ListPresenter {

// Why the options hide a server. The rules test them in another order:
// port, process, nonWeb, desktopApp.
enum class HiddenReason { nonWeb, desktopApp, port, process };

// `applications` says which executables belong to desktop applications; the
// process-wide one unless a caller (a test) brings its own.

// The reason of the first rule that hides the server; nothing when visible.
std::optional<HiddenReason> hiddenReason(const Server& server, const ListOptions& options,
                                         const DesktopApplications& applications = *DesktopApplications::system());
bool isVisible(const Server& server, const ListOptions& options,
               const DesktopApplications& applications = *DesktopApplications::system());

// The executable lies inside a desktop application (never without a path).
bool isDesktopAppServer(const Server& server,
                        const DesktopApplications& applications = *DesktopApplications::system());

// The visible servers in the options' order.
std::vector<Server> apply(const std::vector<Server>& servers, const ListOptions& options,
                          const DesktopApplications& applications = *DesktopApplications::system());
// How many servers are hidden, each counted once.
std::ptrdiff_t hiddenCount(const std::vector<Server>& servers, const ListOptions& options,
                           const DesktopApplications& applications = *DesktopApplications::system());

// A stable sort; every order ends in port, then pid. Names compare ignoring
// case by Unicode scalar values, never by a locale's collation.
std::vector<Server> sorted(std::vector<Server> servers, ServerSort sort);

}  // namespace lanternfig::ListPresenter
