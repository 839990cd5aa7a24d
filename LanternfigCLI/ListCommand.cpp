#include "ListCommand.h"

#include <ostream>

#include "Discovery/Discovery.h"
#include "Discovery/IdentificationRules.h"
#include "Discovery/ServerEnricher.h"
#include "Discovery/URLSessionProber.h"
#include "ListFormat.h"
#include "Monitoring/ListPresenter.h"

namespace lanternfig::cli {

EnrichStep probingEnrichStep() {
    auto enricher = std::make_shared<ServerEnricher>(std::make_shared<URLSessionProber>(1.5, 65536),
                                                     RuleSet::builtin(), 30, 6);
    return [enricher](std::vector<Server> servers, Timestamp now) { return enricher->enrich(std::move(servers), now); };
}

int listCommand(const std::vector<std::string>& arguments, Streams streams) {
    return runList(arguments, streams, Discovery::scan, probingEnrichStep());
}

int runList(const std::vector<std::string>& arguments, Streams streams, const ScanStep& scan,
            const EnrichStep& enrich) {
    bool probe = true;
    for (const auto& argument : arguments) {
        if (argument != "--no-probe") {
            streams.err << "lanternfig list: unexpected argument \"" << terminalSafe(argument) << "\"\n";
            return exitUsage;
        }
        probe = false;
    }
    std::vector<Server> servers;
    try {
        servers = scan(Timestamp::now());
    } catch (const std::exception&) {
        streams.err << "Couldn't read the list of listening ports.\n";
        return exitFailure;
    }
    if (servers.empty()) {
        streams.out << "No servers are listening.\n";
        return exitSuccess;
    }
    if (probe) {
        servers = enrich(std::move(servers), Timestamp::now());
    } else {
        for (Server& server : servers) {
            server.provider = RuleSet::builtin().identify({server.process, server.endpoint.port, std::nullopt});
        }
    }
    servers = ListPresenter::sorted(std::move(servers), ServerSort::port);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(servers.size());
    for (const auto& server : servers) rows.push_back(listColumns(server));
    streams.out << alignColumns(rows);
    return exitSuccess;
}

}  // namespace lanternfig::cli
