/*
 * Finds local servers by port and acts on them: opens, stops, lists them or copies an address.
 * `live` ties the service's function members to the real scan, Companion, policy and browser.
 * Questions about ports go through `list`, which alone calls `scan`; `lookup` narrows its result
 * to one server or throws, and `open`, `plan` and `copyAddress` build on that. `stop` takes a
 * server already looked up, such as the one in a ready `plan`. Failures found here are thrown as
 * `IntentFailure`, with a kind and a sentence.
 */
#include "Shortcuts/ServerService.h"

#include <algorithm>

#include "Companion/CompanionExchange.h"
#include "Discovery/Discovery.h"
#include "Discovery/ServerURL.h"
#include "Identification/IdentificationRules.h"
#include "Identification/ServerEnricher.h"
#include "Identification/URLSessionProber.h"
#include "Monitoring/ListPresenter.h"
#include "Monitoring/PortLookup.h"
#include "Processes/RunningProgram.h"
#include "Shortcuts/BrowserOpener.h"
#include "Shortcuts/ShortcutSentences.h"
#include "Support/UserAccount.h"
#include "Widget/WidgetData.h"

namespace lanternfig {

namespace {

using Outcome = CompanionKillResult::Outcome;

// A result that is neither `Ambiguous` nor `Invalid` counts as `notRunning`.
IntentFailure lookupFailure(const PortLookup::Result& result) {
    auto kind = IntentFailure::Kind::notRunning;
    if (std::holds_alternative<PortLookup::Ambiguous>(result)) kind = IntentFailure::Kind::ambiguous;
    if (std::holds_alternative<PortLookup::Invalid>(result)) kind = IntentFailure::Kind::invalidPort;
    return IntentFailure(kind, PortLookup::describe(result));
}

std::vector<WidgetServer> rowsOf(const std::vector<Server>& servers) {
    std::vector<WidgetServer> rows;
    rows.reserve(servers.size());
    for (const auto& server : servers) rows.emplace_back(server);
    return rows;
}

}  // namespace

ServerService ServerService::live(bool probe) {
    // Shared with the `companion` closure below, so the connection outlives this call and serves
    // each later stop.
    auto connection = std::make_shared<CompanionConnection>(CompanionConnection::atHome(realHomeDirectory().value_or("")));
    ServerService service;
    // The application's enricher settings, with a cache of its own that starts empty.
    auto enricher =
        probe ? std::make_shared<ServerEnricher>(std::make_shared<URLSessionProber>(), RuleSet::builtin()) : nullptr;
    service.scan = [enricher](std::optional<std::int64_t> port) {
        std::vector<Server> servers = Discovery::scan(Timestamp::now());
        // Narrowed before the enricher runs, so a question about one port doesn't send the servers
        // on other ports through it.
        if (port) std::erase_if(servers, [&](const Server& server) { return server.endpoint.port != *port; });
        if (enricher) return enricher->enrich(std::move(servers), Timestamp::now());
        identifyWithoutProbing(servers);
        return servers;
    };
    service.companion = [connection](const std::string& serverID, bool force) {
        return CompanionExchange::kill(*connection, serverID, force);
    };
    service.policy = ProtectionPolicy::current();
    service.openURL = BrowserOpener::attempt;
    return service;
}

// Works in place and sets only `provider`, from the process and the port; the rules' third input
// stays empty.
void ServerService::identifyWithoutProbing(std::vector<Server>& servers) {
    for (Server& server : servers) {
        server.provider = RuleSet::builtin().identify({server.process, server.endpoint.port, std::nullopt});
    }
}

std::vector<Server> ServerService::list(bool includeNonWeb, std::optional<std::int64_t> port) const {
    std::vector<Server> servers;
    try {
        servers = scan(port);
    } catch (const std::exception&) {
        // The cause is not passed on: whatever standard exception the scan threw, the user gets
        // the same sentence.
        throw IntentFailure(IntentFailure::Kind::scanFailed, scanFailedText);
    }
    if (!includeNonWeb) {
        std::erase_if(servers, [](const Server& server) { return !ListPresenter::isWebServer(server); });
    }
    // Stable, so servers that share a port keep the order in which the scan gave them.
    std::stable_sort(servers.begin(), servers.end(),
                     [](const Server& a, const Server& b) { return a.endpoint.port < b.endpoint.port; });
    return servers;
}

bool ServerService::isInUse(std::int64_t port) const {
    auto servers = list(true, port);
    // "No, port 70000 is free." would be a wrong answer, not a free port.
    auto valid = PortLookup::find(port, {});
    if (std::holds_alternative<PortLookup::Invalid>(valid)) throw lookupFailure(valid);
    // Several servers on the port simply mean yes here, where `lookup` would throw `ambiguous`.
    return std::any_of(servers.begin(), servers.end(),
                       [port](const Server& server) { return server.endpoint.port == port; });
}

Server ServerService::lookup(std::int64_t port) const {
    // Servers that aren't web servers are kept: without them, a port that one of them holds would
    // look as if nothing ran there, and `open` could not say that it isn't a web server.
    auto servers = list(true, port);
    auto result = PortLookup::find(port, rowsOf(servers));
    if (const auto* found = std::get_if<PortLookup::Found>(&result)) {
        // The lookup works on widget rows, so the row's id leads back to the full `Server`, whose
        // process and endpoint the callers need.
        for (const auto& server : servers) {
            if (server.id == found->row.id) return server;
        }
    }
    throw lookupFailure(result);
}

std::string ServerService::open(std::int64_t port) const {
    Server server = lookup(port);
    auto url = ServerURL::url(server.endpoint);
    if (!url) {
        throw IntentFailure(IntentFailure::Kind::notWebServer,
                            "Port " + std::to_string(port) + " isn't a web server, so there's nothing to open.");
    }
    BrowserOpener::Outcome outcome = openURL(*url);
    if (!outcome.opened) {
        // The opener's own sentence says what went wrong (no xdg-open, no browser...).
        throw IntentFailure(IntentFailure::Kind::openFailed,
                            outcome.failure.empty() ? "Couldn't open " + url->text() + "." : outcome.failure);
    }
    return "Opened " + url->text() + ".";
}

// Only looks up and judges; nothing is stopped yet. `stop` doesn't consult `policy` itself, so a
// caller asks here first, and goes on only with a ready plan, whose warnings it can show.
ServerService::StopPlan ServerService::plan(std::int64_t port) const {
    Server server = lookup(port);
    Protection verdict = policy.evaluate(server.process);
    if (verdict.kind == Protection::Kind::blocked) return StopPlan::blocked(verdict.reason);
    return StopPlan::ready(std::move(server), verdict.warnings);
}

ServerService::StopAnswer ServerService::stop(const Server& server, bool force) const {
    CompanionKillAnswer answer = companion(server.id, force);
    if (const auto* failure = std::get_if<CompanionFailure>(&answer)) {
        switch (failure->kind) {
            case CompanionFailure::Kind::refused:
                // The Companion names the program it refused and why; a user
                // whose Lanternfig was updated under it needs only to restart it.
                throw IntentFailure(IntentFailure::Kind::companionRefused,
                                    RunningProgram::restartMendsRefusal(failure->message)
                                        ? std::string(RunningProgram::updatedText)
                                        : failure->message);
            case CompanionFailure::Kind::other: throw IntentFailure(IntentFailure::Kind::failed, failure->message);
            case CompanionFailure::Kind::timedOut: throw IntentFailure(IntentFailure::Kind::timedOut, stopTimedOutText);
            case CompanionFailure::Kind::notInstalled:
                throw IntentFailure(IntentFailure::Kind::companionMissing, noCompanionText);
        }
    }
    // Each case above throws, so from here on the Companion did answer.
    const auto& result = std::get<CompanionKillResult>(answer);
    // An answer, yet thrown as a failure, so that a caller can tell by the kind that the server
    // outlived the stop and may ask again with `force`.
    if (result.outcome == Outcome::stillRunning) {
        throw IntentFailure(IntentFailure::Kind::stillRunning, ShortcutSentences::stillRunning(server));
    }
    // The Companion names the process it signalled; the answer names what the question named.
    if (result.outcome == Outcome::terminated) return {ShortcutSentences::stopped(server), result.outcome};
    // For the outcomes left over, the Companion's own message is the answer.
    return {result.message, result.outcome};
}

std::string ServerService::copyAddress(std::int64_t port) const {
    // The lookup comes first, so a wrong or unused port is reported as such even where there is no
    // clipboard. `live` assigns no `copy`; whoever has a clipboard sets it.
    std::string text = ServerURL::copyString(lookup(port).endpoint);
    if (!copy) throw IntentFailure(IntentFailure::Kind::failed, "There is no clipboard to copy to.");
    copy(text);
    return text;
}

// No port is given, so the scan isn't narrowed: with a probing `live`, all servers found pass
// through the enricher before the non-web ones are dropped.
std::string ServerService::summary(bool includeNonWeb) const {
    return PortLookup::summary(rowsOf(list(includeNonWeb)), summaryLimit);
}

}  // namespace lanternfig
