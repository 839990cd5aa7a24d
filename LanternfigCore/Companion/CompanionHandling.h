#pragma once

#include "Companion/CompanionMessages.h"

namespace lanternfig {

// Turns one admitted request of a supported version into its answer. Never
// throws: every problem becomes a response. Called from several threads at once.
class CompanionHandling {
public:
    virtual ~CompanionHandling() = default;
    virtual CompanionResponse handle(const CompanionRequest& request) = 0;
};

}  // namespace lanternfig
