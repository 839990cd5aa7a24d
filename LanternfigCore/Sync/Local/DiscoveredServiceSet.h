#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Sync/Local/ServiceDiscovery.h"

namespace lanternfig {

// The resolved services a browse currently sees. DNS-SD reports one service
// once per interface and protocol, so one computer may be here several times;
// `all` gives each TXT id once, at the address most likely to be dialled
// successfully. Services without an id are given as they are.
class DiscoveredServiceSet {
public:
    // One instance as the browser names it.
    struct Instance {
        int interfaceIndex = 0;
        int protocol = 0;
        std::string name;
        std::string domain;
        auto operator<=>(const Instance&) const = default;
    };

    void found(const Instance& instance, DiscoveredService service);
    void removed(const Instance& instance);
    void clear();
    std::vector<DiscoveredService> all() const;

private:
    std::map<Instance, DiscoveredService> services_;
};

}  // namespace lanternfig
