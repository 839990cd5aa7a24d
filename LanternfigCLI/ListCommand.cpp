/*
 * Lists the listening servers in a fixed sequence: parse the options, scan, identify the servers
 * with or without probing, then print a summary, a JSON report or aligned lines. One timestamp,
 * taken before the scan, serves the scan, the probing and the report. Scanning and probing are
 * passed in as functions, and the real command supplies the live ones. Problems and late probes
 * are told on standard error, so standard output carries the result alone.
 */
#include "ListCommand.h"

#include <ostream>

#include "Discovery/Discovery.h"
#include "Identification/IdentificationRules.h"
#include "Identification/ServerEnricher.h"
#include "Identification/URLSessionProber.h"
#include "ListArguments.h"
#include "ListFormat.h"
#include "Monitoring/ListPresenter.h"
#include "Report/JSONOutput.h"
#include "Shortcuts/ServerService.h"

namespace lanternfig::cli {

namespace {

int printReport(const std::vector<Server>& servers, Timestamp scannedAt, const ListArguments& arguments,
                Streams streams) {
    std::vector<ServerReport> rows;
    rows.reserve(servers.size());
    for (const auto& server : servers) rows.emplace_back(server, arguments.commandLines);
    // The encoder returns the whole text before any of it is written, so an encoding error leaves
    // no partial document in front of the empty object printed below.
    try {
        streams.out << JSONOutput::encoder(arguments.pretty).encode(ScanReport(scannedAt, std::move(rows))) << '\n';
        return exitSuccess;
    } catch (const json::EncodingError& error) {
        // Readers still get a JSON document; the failure goes to the status.
        streams.out << "{}\n";
        streams.err << "lanternfig list: cannot write the report: " << error.what() << '\n';
        return exitFailure;
    }
}

int printLines(const std::vector<Server>& visible, std::ptrdiff_t hidden, Streams streams) {
    // Hidden listeners are mentioned only when nothing is visible; with one visible row and three
    // hidden ones, just the row is printed. An empty list is still a success.
    if (visible.empty()) {
        if (hidden == 0) {
            streams.out << "No servers are listening.\n";
        } else {
            streams.out << "No web servers are listening; " << hidden
                        << (hidden == 1 ? " other listener is" : " other listeners are")
                        << " hidden (lanternfig list --all shows them).\n";
        }
        return exitSuccess;
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(visible.size());
    for (const auto& server : visible) rows.push_back(listColumns(server));
    streams.out << alignColumns(rows);
    return exitSuccess;
}

}  // namespace

EnrichStep probingEnrichStep() {
    // A std::function must be copyable, so the enricher is held by a shared pointer; copies of the
    // step use the same enricher and keep it alive.
    auto enricher = std::make_shared<ServerEnricher>(std::make_shared<URLSessionProber>(), RuleSet::builtin());
    return [enricher](std::vector<Server> servers, Timestamp now) {
        return enricher->enrich(std::move(servers), now, listProbeDeadline);
    };
}

int listCommand(const std::vector<std::string>& arguments, Streams streams) {
    return runList(arguments, streams, Discovery::scan, probingEnrichStep());
}

int runList(const std::vector<std::string>& arguments, Streams streams, const ScanStep& scan,
            const EnrichStep& enrich) {
    auto parsed = parseListArguments(arguments);
    // A bad flag returns here, before any port is scanned or contacted.
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        streams.err << "lanternfig list: " << *error << '\n';
        return exitUsage;
    }
    const auto& options = std::get<ListArguments>(parsed);

    const Timestamp now = Timestamp::now();
    std::vector<Server> servers;
    try {
        servers = scan(now);
    } catch (const std::exception&) {
        streams.err << "Couldn't read the list of listening ports.\n";
        return exitFailure;
    }

    if (!options.probe) {
        ServerService::identifyWithoutProbing(servers);
    } else if (enrich) {
        // The servers are moved into the step, so nothing may read the local list until the next
        // line takes the enriched ones back.
        Enrichment enriched = enrich(std::move(servers), now);
        servers = std::move(enriched.servers);
        // With one late server and no --all this reads "1 listener did not answer within 2 s;
        // lanternfig list --all shows it unprobed." The wording depends on --all because an
        // unprobed server may be missing from the default list.
        if (const std::size_t late = enriched.unfinished; late > 0) {
            // The process ends with this command: their probes' answers would come too late.
            const bool one = late == 1;
            streams.err << late << (one ? " listener" : " listeners") << " did not answer within "
                        << listProbeDeadline.count() << " s"
                        << (options.all ? (one ? " and is listed unprobed.\n" : " and are listed unprobed.\n")
                                        : (one ? "; lanternfig list --all shows it unprobed.\n"
                                               : "; lanternfig list --all shows them unprobed.\n"));
        }
    }

    if (options.summary) {
        // The service's scan is replaced by one that hands back the servers already gathered and
        // identified. It captures them by reference, which holds because the service ends with
        // this block. The full list goes in, and the --all flag tells the summary what to include.
        ServerService scanned;
        scanned.scan = [&servers](std::optional<std::int64_t>) { return servers; };
        streams.out << terminalSafe(scanned.summary(options.all)) << '\n';
        return exitSuccess;
    }

    // The list's default options, with --all showing what they hide.
    ListOptions listOptions;
    listOptions.showNonWeb = options.all;
    listOptions.showDesktopApps = options.all;
    auto visible = ListPresenter::apply(servers, listOptions);

    if (options.json) return printReport(visible, now, options, streams);
    // The hidden count is taken from the full list, so the servers must still be complete here and
    // not moved into the visible ones.
    return printLines(visible, ListPresenter::hiddenCount(servers, listOptions), streams);
}

}  // namespace lanternfig::cli
