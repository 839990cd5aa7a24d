#include "BackgroundLook.h"

#include "StyleColor.h"

namespace lanternfig {

BackgroundLook BackgroundLook::make(const Theme& theme, bool reduceTransparency, bool forceOpaque) {
    BackgroundLook look;
    look.opaque = reduceTransparency || forceOpaque;
    look.material = !look.opaque;
    // Qt cannot blur what lies behind a window, so the frosted layer is the
    // theme's own dark end, mostly opaque: text stays legible over any
    // wallpaper, and a desktop without a compositor shows nearly the same.
    look.materialColor = StyleColor::at(theme.bgBottom.withAlpha(1), 0.85);
    // The gradient ignores the stops' own alpha.
    look.top = StyleColor::of(theme.bgTop.withAlpha(look.gradientAlpha()));
    look.bottom = StyleColor::of(theme.bgBottom.withAlpha(look.gradientAlpha()));
    look.glow = StyleColor::at(theme.glow, look.glowStrength());
    return look;
}

}  // namespace lanternfig
