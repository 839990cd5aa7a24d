/*
 * Picks the sentence that explains why stopping is not possible, either from a plain flag or from
 * the Companion's last answer, which it mostly reduces to that flag.
 */
#include "Stopping/StopUnavailable.h"

#include "Processes/RunningProgram.h"
#include "Shortcuts/ServerService.h"

namespace lanternfig::StopUnavailable {

std::string why(bool companionMissing) {
    return companionMissing ? std::string(ServerService::noCompanionText) : std::string(notAvailableText);
}

std::string why(const CompanionAvailability& companion) {
    switch (companion.kind) {
        // An empty string means there is nothing to explain, so callers can test for that.
        case CompanionAvailability::Kind::available:
        case CompanionAvailability::Kind::unknown: return {};
        case CompanionAvailability::Kind::notInstalled: return why(true);
        case CompanionAvailability::Kind::refused:
            // Refused because this program was replaced while it ran: restarting it mends that.
            if (RunningProgram::thisProgramReplaced()) return std::string(RunningProgram::updatedText);
            return why(false);
        case CompanionAvailability::Kind::unreachable: return why(false);
    }
    return why(false);
}

}  // namespace lanternfig::StopUnavailable
