#include "Panel/GhostMode.h"

#include <algorithm>
#include <cmath>

namespace lanternfig::GhostMode {

double alpha(bool enabled, bool pointerInside, bool isKeyWindow, bool hasPrompt, double ghostOpacity) {
    if (!enabled || pointerInside || isKeyWindow || hasPrompt) return 1;
    // A stored opacity is kept as chosen; a value that is no number at all
    // must still give the window a real opacity.
    if (std::isnan(ghostOpacity)) return defaultOpacity;
    return std::clamp(ghostOpacity, minimumOpacity, maximumOpacity);
}

}  // namespace lanternfig::GhostMode
