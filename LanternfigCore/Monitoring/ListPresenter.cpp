/*
 * Decides which servers a view shows and in what order. The hiding rules live in hiddenReason
 * alone; isVisible, apply and hiddenCount all go through it, so for the same servers and options
 * the shown and hidden counts add up to the whole. Filtering comes before sorting, so name keys
 * are worked out for visible servers only. What the rules need beyond the servers comes in through
 * the Context.
 */
#include "Monitoring/ListPresenter.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "Companion/ProtectionPolicy.h"
#include "Identification/IdentificationRules.h"
#include "Support/UnicodeText.h"

namespace lanternfig::ListPresenter {

namespace {

// The last word of every order: lower port first, then lower pid.
bool tie(const Server& a, const Server& b) {
    if (a.endpoint.port != b.endpoint.port) return a.endpoint.port < b.endpoint.port;
    return a.process.pid < b.process.pid;
}

// Servers with a name come first, by name; the rest by the tie rule.
bool byOptionalName(const std::optional<std::string>& a, const std::optional<std::string>& b, const Server& x,
                    const Server& y) {
    // Equal keys must fall through to the tie rule, as names differing only in case share a key:
    // "api" on 8080 comes after "API" on 3000.
    if (a && b) return *a == *b ? tie(x, y) : *a < *b;
    // Exactly one side has a name here, and it goes first.
    if (a || b) return a.has_value();
    return tie(x, y);
}

std::optional<std::string> orderKey(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    return unicode::caseInsensitiveOrderKey(*name);
}

// Each server's name key, computed once per sort rather than per comparison.
std::optional<std::string> nameKey(const Server& server, ServerSort sort, const Context& context) {
    switch (sort) {
        case ServerSort::provider:
            return server.provider ? orderKey(server.provider->name) : std::nullopt;
        case ServerSort::process:
            return unicode::caseInsensitiveOrderKey(server.process.name);
        case ServerSort::project: {
            auto project = context.projectOf(server);
            return project ? orderKey(project->name) : std::nullopt;
        }
        default:
            // The port and time orders compare server fields directly and need no key.
            return std::nullopt;
    }
}

}  // namespace

const Context& Context::standard() {
    // Built on the first call and kept for the life of the process, so references to it stay
    // valid.
    static const Context context{ProjectResolver::project, UserAccount::ofThisProcess(), DesktopApplications::system()};
    return context;
}

std::optional<HiddenReason> hiddenReason(const Server& server, const ListOptions& options, const Context& context) {
    // The order matters to callers that read the reason: a plain TCP listener on a hidden port
    // reports port, not nonWeb. Visibility itself is the same in any order.
    if (options.hiddenPorts.contains(server.endpoint.port)) return HiddenReason::port;
    if (options.hidesProcessName(server.process.name)) return HiddenReason::process;
    if (!options.showNonWeb && !isWebServer(server)) return HiddenReason::nonWeb;
    if (!options.showDesktopApps && isDesktopAppServer(server, context)) return HiddenReason::desktopApp;
    return std::nullopt;
}

bool isVisible(const Server& server, const ListOptions& options, const Context& context) {
    return !hiddenReason(server, options, context);
}

bool isWebServer(const Server& server) {
    // Plain TCP alone does not rule a server out; a provider that the rules name as a web server
    // is enough.
    return server.endpoint.scheme != Scheme::tcp || (server.provider && RuleSet::namesWebServer(*server.provider));
}

bool isDesktopAppServer(const Server& server, const Context& context) {
    const auto& path = server.process.executablePath;
    if (!path) return false;
    // The protection policy's own test, for the account it judges for.
    return ProtectionPolicy::userFacingAppName(*path, context.account.home, *context.applications).has_value();
}

std::vector<Server> apply(const std::vector<Server>& servers, const ListOptions& options, const Context& context) {
    std::vector<Server> visible;
    std::copy_if(servers.begin(), servers.end(), std::back_inserter(visible),
                 [&](const Server& server) { return isVisible(server, options, context); });
    return sorted(std::move(visible), options.sort, context);
}

std::ptrdiff_t hiddenCount(const std::vector<Server>& servers, const ListOptions& options, const Context& context) {
    return std::count_if(servers.begin(), servers.end(),
                         [&](const Server& server) { return !isVisible(server, options, context); });
}

// Sorts a list of indices, so the comparisons can look up keys by original position and the
// servers move only once, at the end.
std::vector<Server> sorted(std::vector<Server> servers, ServerSort sort, const Context& context) {
    std::vector<std::optional<std::string>> keys;
    keys.reserve(servers.size());
    for (const auto& server : servers) keys.push_back(nameKey(server, sort, context));

    std::vector<std::size_t> order(servers.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        const Server& a = servers[i];
        const Server& b = servers[j];
        switch (sort) {
            case ServerSort::port:
                return tie(a, b);
            case ServerSort::provider:
            case ServerSort::project:
                return byOptionalName(keys[i], keys[j], a, b);
            case ServerSort::process:
                // Under this order nameKey returns a key for every server, so both can be
                // dereferenced unchecked.
                return *keys[i] == *keys[j] ? tie(a, b) : *keys[i] < *keys[j];
            case ServerSort::recentlyStarted: {
                // A missing start time sorts with the oldest.
                auto x = a.process.startTime.value_or(0);
                auto y = b.process.startTime.value_or(0);
                // Latest start first: start times 50, none and 80 come out as 80, 50, none.
                return x == y ? tie(a, b) : x > y;
            }
            case ServerSort::recentlyObserved:
                return a.firstSeen == b.firstSeen ? tie(a, b) : a.firstSeen > b.firstSeen;
        }
        return false;
    });

    std::vector<Server> result;
    result.reserve(servers.size());
    // Moving out is possible only now that the comparisons, which read the servers, are over. Each
    // index occurs once, so no server is moved from twice.
    for (auto index : order) result.push_back(std::move(servers[index]));
    return result;
}

}  // namespace lanternfig::ListPresenter
