#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Companion/DesktopApplications.h"
#include "Discovery/ProjectResolver.h"
#include "Discovery/ServerModel.h"
#include "Monitoring/ListOptions.h"
#include "Support/UserAccount.h"

namespace lanternfig::ListPresenter {

// What the rules read beyond the servers themselves: each server's project
// (for the project order), the account whose home folder holds desktop
// applications, the same account the protection policy judges for, and what
// the desktop knows of installed applications.
struct Context {
    ProjectLookup projectOf;
    UserAccount account;
    std::shared_ptr<const DesktopApplications> applications = DesktopApplications::system();

    // The shared project cache, this process's account and the desktop's applications.
    static const Context& standard();
};

// Why the options hide a server. The rules test them in another order:
// port, process, nonWeb, desktopApp.
enum class HiddenReason { nonWeb, desktopApp, port, process };

// The reason of the first rule that hides the server; nothing when visible.
std::optional<HiddenReason> hiddenReason(const Server& server, const ListOptions& options,
                                         const Context& context = Context::standard());
bool isVisible(const Server& server, const ListOptions& options, const Context& context = Context::standard());

// The executable lies inside a desktop application (never without a path).
bool isDesktopAppServer(const Server& server, const Context& context = Context::standard());

// A server that answered HTTP or HTTPS, or that identification names a web
// server (probed or not: a port that usually speaks another protocol is never
// probed). Only these pass the list while non-web listeners are hidden.
bool isWebServer(const Server& server);

// The visible servers in the options' order.
std::vector<Server> apply(const std::vector<Server>& servers, const ListOptions& options,
                          const Context& context = Context::standard());
// How many servers are hidden, each counted once.
std::ptrdiff_t hiddenCount(const std::vector<Server>& servers, const ListOptions& options,
                           const Context& context = Context::standard());

// A stable sort; every order ends in port, then pid. Names compare ignoring
// case by Unicode scalar values, never by a locale's collation.
std::vector<Server> sorted(std::vector<Server> servers, ServerSort sort, const Context& context = Context::standard());

}  // namespace lanternfig::ListPresenter
