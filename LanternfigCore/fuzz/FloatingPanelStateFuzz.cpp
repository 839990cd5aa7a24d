// Settings files are outside input: any bytes either read as a panel state
// that writes back to itself and opens on a real place, or fail cleanly.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Panel/FloatingPanelState.h"
#include "Panel/PanelGeometry.h"

#include "Support/JsonParsing.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // As the settings file reads them: nesting beyond the limit is refused.
    auto parsed = json::tryParse(text);
    if (!parsed) return 0;
    const Json& json = *parsed;
    FloatingPanelState state;
    try {
        state = floatingPanelStateFromJson(json);
    } catch (const DecodingError&) {
        return 0;
    }
    if (floatingPanelStateFromJson(toJson(state)) != state) std::abort();

    const std::vector<Rect> screens{{0, 0, 1920, 1080}, {1920, -200, 2560, 1440}};
    Rect frame = PanelGeometry::restore(state.frame, std::nullopt, PanelGeometry::compactDefaultSize,
                                        PanelGeometry::minimumSize, screens, screens.front());
    for (double value : {frame.minX(), frame.minY(), frame.width(), frame.height()}) {
        if (!std::isfinite(value)) std::abort();
    }
    double alpha = GhostMode::alpha(state.ghostEnabled, false, false, false, state.ghostOpacity);
    if (!(alpha >= GhostMode::minimumOpacity && alpha <= 1)) std::abort();
    return 0;
}
