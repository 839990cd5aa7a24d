#include "ListCommand.h"

#include <ostream>

#include "Discovery/Discovery.h"
#include "ListFormat.h"
#include "Monitoring/ListPresenter.h"

namespace lanternfig::cli {

int listCommand(const std::vector<std::string>& arguments, Streams streams) {
    return runList(arguments, streams, Discovery::scan);
}

int runList(const std::vector<std::string>& arguments, Streams streams, const ScanStep& scan) {
    if (!arguments.empty()) {
        streams.err << "lanternfig list: unexpected argument \"" << arguments.front() << "\"\n";
        return exitUsage;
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
    servers = ListPresenter::sorted(std::move(servers), ServerSort::port);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(servers.size());
    for (const auto& server : servers) rows.push_back(listColumns(server));
    streams.out << alignColumns(rows);
    return exitSuccess;
}

}  // namespace lanternfig::cli
