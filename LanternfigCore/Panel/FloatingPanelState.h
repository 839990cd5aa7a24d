#pragma once

#include <optional>

#include "Panel/GhostMode.h"
#include "Panel/ScreenGeometry.h"
#include "Support/JsonCoding.h"

namespace lanternfig {

// The floating panel's remembered state, kept in the settings.
struct FloatingPanelState {
    std::optional<Rect> frame;
    bool isOpen = false;
    bool ghostEnabled = false;
    // As the user chose it; limited only when applied (GhostMode::alpha).
    double ghostOpacity = GhostMode::defaultOpacity;
    bool reopenAtLaunch = true;

    // No frame is larger or further out than this many points; a stored value
    // beyond it (or one that is no finite number) is corrupt, not a place.
    static constexpr double frameLimit = 1'000'000;

    bool operator==(const FloatingPanelState&) const = default;
};

// {"frame":[[x,y],[width,height]],"isOpen":…,"ghostEnabled":…,"ghostOpacity":…,
// "reopenAtLaunch":…}; "frame" is left out when there is none.
Json toJson(const FloatingPanelState& value);

// Every key is optional (missing or null gives the default); a value of the
// wrong type or a corrupt frame throws DecodingError for the whole state.
FloatingPanelState floatingPanelStateFromJson(const Json& json);

}  // namespace lanternfig
