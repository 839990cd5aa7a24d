/*
 * Builds the texts of a server row from its provider, process, project and endpoint. subtitle
 * joins a lead and a tail, and the tail is told whether a lead precedes it, so no separator is
 * left dangling. The spoken description draws on the same title, badge and note functions, which
 * keeps it in step with the visible row.
 */
#include "Monitoring/ServerLabels.h"

#include <cmath>
#include <vector>

#include "Discovery/ProjectResolver.h"
#include "Discovery/ServerURL.h"
#include "Support/TextJoin.h"
#include "Support/UnicodeText.h"

namespace lanternfig::ServerLabels {

namespace {

bool contains(const std::string& text, const std::string& part) { return unicode::containsIgnoringCase(text, part); }

// What the second line adds to the title: the runtime when the name does not
// already say it, else the process name when neither name contains the other.
std::string detail(const Server& server) {
    // Without a provider the title does not come from one, so there is nothing for a detail to
    // complete.
    if (!server.provider) return {};
    const Provider& provider = *server.provider;
    // For a provider "Vite" with the runtime "Node" the detail is "Node"; a name that already
    // contains its runtime goes on to the process name. This precedes the holder test because a
    // runtime can be told even when the holder is unseen.
    if (provider.runtime && !contains(provider.name, *provider.runtime)) return *provider.runtime;
    if (holderUnseen(server)) return {};
    const std::string& process = server.process.name;
    // Tested both ways: the process "vite" adds nothing to "Vite", and neither does "vite-dev".
    if (contains(provider.name, process) || contains(process, provider.name)) return {};
    return process;
}

}  // namespace

bool holderUnseen(const Server& server) { return server.process.pid <= 0; }

std::string title(const Server& server) {
    if (server.provider) return server.provider->name;
    // pid 0: the socket's holder could not be seen; its stand-in name says nothing.
    if (holderUnseen(server)) return unseenHolderTitle;
    return server.process.name;
}

std::string subtitleLead(const Server& server) {
    std::vector<std::string> parts;
    // An empty project name is dropped, as it would leave a stray separator at the start.
    if (auto project = projectName(server); project && !project->empty()) parts.push_back(*project);
    if (auto extra = detail(server); !extra.empty()) parts.push_back(extra);
    return joined(parts, " \u00B7 ");
}

std::string subtitleTail(const Server& server, bool afterLead) {
    std::string pid = holderUnseen(server) ? unseenHolderPid : "pid " + std::to_string(server.process.pid);
    return afterLead ? " \u00B7 " + pid : pid;
}

std::string subtitle(const Server& server) {
    std::string lead = subtitleLead(server);
    // With a lead this gives, say, "shop · Node · pid 4120"; without one, just "pid 4120".
    return lead + subtitleTail(server, !lead.empty());
}

std::optional<std::string> projectName(const Server& server) {
    auto project = ProjectResolver::project(server);
    if (!project) return std::nullopt;
    return project->name;
}

std::optional<std::string> confidenceBadge(const Server& server) {
    if (!server.provider || server.provider->confidence == Confidence::known) return std::nullopt;
    // A usable score wins over the words below, whatever the confidence: 0.875 becomes 87.5 and is
    // written as "inferred 88%".
    if (auto score = server.provider->score) {
        // std::round takes halves away from zero.
        double percent = std::round(*score * 100);
        // A score read from outside may be anything; only a number that fits is written.
        if (std::isfinite(percent) && std::fabs(percent) < 1e15) {
            // The bound keeps the cast defined, since converting a double that does not fit the
            // integer type is undefined behaviour. A score that fails the test falls through to
            // the words.
            return "inferred " + std::to_string(static_cast<long long>(percent)) + "%";
        }
    }
    // A known provider has already returned, so whatever is not strong here counts as a guess.
    return server.provider->confidence == Confidence::strong ? "inferred" : "guess";
}

std::optional<std::string> exposureNote(const Server& server) {
    if (server.endpoint.exposure != Exposure::network) return std::nullopt;
    return "Reachable from other devices on your network";
}

std::string accessibilityDescription(const Server& server) {
    // Optional parts are added only when present, so no empty item is read out. A full row might
    // be "Vite, port 5173, inferred 88%, page titled Shop, project shop, process node, pid 4120".
    std::vector<std::string> parts{title(server), "port " + std::to_string(server.endpoint.port)};
    if (auto badge = confidenceBadge(server)) parts.push_back(*badge);
    if (server.pageTitle) parts.push_back("page titled " + *server.pageTitle);
    if (auto project = projectName(server)) parts.push_back("project " + *project);
    if (holderUnseen(server)) {
        parts.push_back(unseenHolderPid);
    } else {
        parts.push_back("process " + server.process.name + ", pid " + std::to_string(server.process.pid));
    }
    if (auto note = exposureNote(server)) parts.push_back(*note);
    return joined(parts, ", ");
}

std::string addressLine(const Server& server) { return ServerURL::copyString(server.endpoint); }

}  // namespace lanternfig::ServerLabels
