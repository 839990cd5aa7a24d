#pragma once

#include <ostream>

#include "Stopping/KillCoordinator.h"

namespace lanternfig {

// Phases print as their name and text in failure messages.
inline void PrintTo(const KillCoordinator::Phase& phase, std::ostream* out) {
    *out << static_cast<int>(phase.kind) << " \"" << (phase.result ? phase.result->message : phase.text) << "\"";
}

}  // namespace lanternfig
