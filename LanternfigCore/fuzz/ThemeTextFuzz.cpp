// Colour texts and theme identifiers come from files other programs may have
// written (settings, widget data); neither parser may fail on any input.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Themes/RGBA.h"
#include "Themes/Themes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto colour = lanternfig::RGBA::fromHex(text)) {
        for (double c : {colour->r, colour->g, colour->b, colour->a}) {
            if (!(c >= 0 && c <= 1)) std::abort();
        }
        if (lanternfig::RGBA::fromHex(colour->hex()) != colour) std::abort();
    }

    const lanternfig::Theme theme = lanternfig::Themes::theme(text);
    if (theme.id.empty() || theme.surfaces().size() != 5) std::abort();
    // A custom theme's id always looks up as a custom theme again.
    if (theme.id.starts_with("custom:") && !lanternfig::Themes::theme(theme.id).id.starts_with("custom:")) std::abort();
    return 0;
}
