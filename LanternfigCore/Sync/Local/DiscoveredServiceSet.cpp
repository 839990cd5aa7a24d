#include "Sync/Local/DiscoveredServiceSet.h"

namespace lanternfig {

namespace {

// Lower is better: IPv4, then routable IPv6, then link-local IPv6 (which
// needs its interface to be dialled at all).
int addressRank(const asio::ip::address& address) {
    if (address.is_v4()) return 0;
    return address.to_v6().is_link_local() ? 2 : 1;
}

}  // namespace

void DiscoveredServiceSet::found(const Instance& instance, DiscoveredService service) {
    services_.insert_or_assign(instance, std::move(service));
}

void DiscoveredServiceSet::removed(const Instance& instance) {
    services_.erase(instance);
}

void DiscoveredServiceSet::clear() {
    services_.clear();
}

std::vector<DiscoveredService> DiscoveredServiceSet::all() const {
    std::map<std::string, const DiscoveredService*> byID;
    std::vector<DiscoveredService> result;
    // The map is ordered by instance, so ties go the same way every time.
    for (const auto& [instance, service] : services_) {
        if (!service.id) {
            result.push_back(service);
            continue;
        }
        auto [best, inserted] = byID.try_emplace(*service.id, &service);
        if (!inserted && addressRank(service.endpoint.address()) < addressRank(best->second->endpoint.address())) {
            best->second = &service;
        }
    }
    for (const auto& [_, service] : byID) result.push_back(*service);
    return result;
}

}  // namespace lanternfig
