/*
 * Puts the servers that process and port alone identify as web servers ahead of the rest.
 */
#include "Identification/ProbeOrder.h"

#include <algorithm>
#include <numeric>

namespace lanternfig::ProbeOrder {

std::vector<std::size_t> of(const std::vector<Server>& servers, const RuleSet& rules) {
    std::vector<std::size_t> order(servers.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so both groups keep scan order: if only 1 and 3 of four servers qualify, the result
    // is 1, 3, 0, 2.
    std::stable_partition(order.begin(), order.end(), [&](std::size_t index) {
        const Server& server = servers[index];
        auto provider = rules.identify(IdentificationInput{server.process, server.endpoint.port, std::nullopt});
        return provider && RuleSet::namesWebServer(*provider);
    });
    return order;
}

}  // namespace lanternfig::ProbeOrder
