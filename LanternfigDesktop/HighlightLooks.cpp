/*
 * Turns theme colours, motion settings and hover or fresh state into finished values for views to
 * bind to. Both make functions keep nothing between calls, so a look is a snapshot: a change of
 * hover, theme or settings needs a new one.
 */
#include "HighlightLooks.h"

#include <cmath>
#include <numbers>

#include "StyleColor.h"

namespace lanternfig {

RowHighlightLook RowHighlightLook::make(const LookContext& context, const MotionEffects& effects, bool hovering,
                                        bool fresh) {
    const Theme& theme = context.theme;
    const bool lifted = context.rich && hovering;
    RowHighlightLook look;
    look.barShown = context.rich;
    look.bar = StyleColor::of(theme.accent);
    // Follows hovering in either tier; outside the rich tier it is barShown that keeps the bar
    // away.
    look.barOpacity = hovering ? 1 : 0;
    look.barScaleY = hovering ? 1 : 0.3;
    look.barGlow = StyleColor::of(theme.glow);
    look.barGlowRadius = hovering ? 5 : 0;
    look.ringShown = fresh && effects.discoveryGlow;
    look.ring = StyleColor::of(theme.accent);
    look.ringGlow = StyleColor::of(theme.glow);
    look.scale = lifted ? 1.012 : 1;
    look.shadow = QColor::fromRgbF(0, 0, 0, lifted ? 0.28f : 0.0f);
    look.shadowRadius = lifted ? 10 : 0;
    look.hoverMotion = Motion::forHover(context.reduceMotion, context.rich, Motion::spring(0.32, 0.72), 0.12);
    look.glowMotion = context.reduceMotion ? Motion::none() : Motion::easeOut(0.6);
    return look;
}

SporeLook SporeLook::make(const LookContext& context, int index) {
    // A fan of rays from the left over the top to the upper right (the y
    // axis points down, so angles past 180° end above the centre).
    const double angle = std::numbers::pi + index * std::numbers::pi / count;
    SporeLook look;
    look.diameter = index % 2 == 0 ? 5 : 3;
    // Index 0, at 180°, ends at (-46, -6) and index 8, at 340°, near (43, -18). Dividing by count,
    // not count - 1, stops the fan short of 360°.
    look.end = QPointF(std::cos(angle) * 46, std::sin(angle) * 34 - 6);
    look.fill = StyleColor::of(context.theme.accent);
    look.glow = StyleColor::of(context.theme.glow);
    look.motion = context.reduceMotion ? Motion::none() : Motion::easeOut(0.9);
    return look;
}

}  // namespace lanternfig
