#pragma once

#include <cstddef>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Identification/IdentificationRules.h"

// The order in which a scan's servers get their probes. Probes run a few at
// a time under one deadline, and a port that accepts and never answers holds
// its slot until the probe gives up: first come the servers their process
// already names as web servers (the user's own, most likely to answer), then
// the rest in scan order, so strangers' silent ports cannot use up the time.
namespace lanternfig::ProbeOrder {

// Indexes into `servers`, each once; pure.
std::vector<std::size_t> of(const std::vector<Server>& servers, const RuleSet& rules);

}  // namespace lanternfig::ProbeOrder
