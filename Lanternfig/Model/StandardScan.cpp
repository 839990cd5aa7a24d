// Compiled on its own, outside the unity batches: no Qt header may come
// before the identification rules.
#include "Model/StandardScan.h"

#include <memory>

#include "Discovery/Discovery.h"
#include "Discovery/IdentificationRules.h"
#include "Discovery/ServerEnricher.h"
#include "Discovery/URLSessionProber.h"

namespace lanternfig::StandardScan {

namespace {

constexpr double probeTimeout = 1.5;
constexpr long probeBodyLimit = 65536;
constexpr double probeRevalidateAfter = 30;
constexpr int probesAtOnce = 6;

}  // namespace

std::function<std::vector<Server>(Timestamp)> scanner() {
    return [](Timestamp now) { return Discovery::scan(now); };
}

std::function<std::vector<Server>(std::vector<Server>, Timestamp)> enricher() {
    auto enricher = std::make_shared<ServerEnricher>(std::make_shared<URLSessionProber>(probeTimeout, probeBodyLimit),
                                                     RuleSet::builtin(), probeRevalidateAfter, probesAtOnce);
    return [enricher](std::vector<Server> servers, Timestamp now) { return enricher->enrich(std::move(servers), now); };
}

}  // namespace lanternfig::StandardScan
