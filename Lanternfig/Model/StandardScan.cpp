// Compiled on its own, outside the unity batches: no Qt header may come
// before the identification rules.
#include "Model/StandardScan.h"

#include <memory>

#include "Discovery/Discovery.h"
#include "Identification/IdentificationRules.h"
#include "Identification/ServerEnricher.h"
#include "Identification/URLSessionProber.h"

namespace lanternfig::StandardScan {

std::function<std::vector<Server>(Timestamp)> scanner() {
    return [](Timestamp now) { return Discovery::scan(now); };
}

std::function<std::vector<Server>(std::vector<Server>, Timestamp, std::chrono::steady_clock::duration)> enricher() {
    auto enricher = std::make_shared<ServerEnricher>(std::make_shared<URLSessionProber>(), RuleSet::builtin());
    return [enricher](std::vector<Server> servers, Timestamp now, std::chrono::steady_clock::duration deadline) {
        return enricher->enrich(std::move(servers), now, deadline).servers;
    };
}

}  // namespace lanternfig::StandardScan
