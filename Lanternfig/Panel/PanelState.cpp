#include "PanelState.h"

#include "Monitoring/ServerLabels.h"

namespace lanternfig::PanelTexts {

PanelBody body(const PanelState& state) {
    if (!state.hasScanned) return PanelBody::looking;
    // A failed scan wins over servers still held from an earlier one: they may be gone.
    if (state.scanError) return PanelBody::error;
    if (state.servers.empty()) return PanelBody::empty;
    return PanelBody::list;
}

std::string serverCount(std::size_t count) {
    return count == 1 ? std::string("1 server") : std::to_string(count) + " servers";
}

std::string recentlyStopped(std::size_t count) { return "Recently stopped (" + std::to_string(count) + ")"; }

std::string hidden(int count) { return count >= 1 ? std::to_string(count) + " hidden" : std::string(); }

std::string goneName(const Server& server) { return ServerLabels::title(server); }

}  // namespace lanternfig::PanelTexts
