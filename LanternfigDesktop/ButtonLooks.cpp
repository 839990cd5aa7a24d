/*
 * Turns a control's hover, press and focus state into finished colours, scales and motions that
 * QML reads. Each make() starts from a default look, fills it from the state and the context and
 * returns it by value, so nothing is remembered between calls: a state change means making a new
 * look. Looks with a scale pass it through the shared setScales(), while links only underline,
 * brighten and fade.
 */
#include "ButtonLooks.h"

#include "StyleColor.h"

namespace lanternfig {

// `hover` must not be zero, as it divides. For an icon button hovered and pressed under rich
// hover, hover is 1.1 and pressedScale 0.92: scale becomes 0.92 and pressFactor 0.92 / 1.1, about
// 0.836, so the hover scale times the factor still lands on 0.92. Unpressed, the factor is exactly
// 1.
void ControlLook::setScales(double hover, bool pressed, double pressedScale, bool reduceMotion) {
    hoverScale = hover;
    scale = pressed ? pressedScale : hover;
    pressFactor = scale / hover;
    pressMotion = Motion::forPress(reduceMotion);
}

IconButtonLook IconButtonLook::make(const LookContext& context, ControlState state, double spin, const QColor& base) {
    const Theme& theme = context.theme;
    const bool lifted = context.rich && state.hovering;
    IconButtonLook look;
    // Pressed is tested before hovering, because a pressed control is usually hovered too and
    // would otherwise keep the weaker hover fill.
    look.fill = StyleColor::at(theme.text, state.pressed ? 0.2 : state.hovering ? 0.12 : 0.0);
    look.rotation = lifted ? spin : 0;
    look.setScales(lifted ? 1.1 : 1.0, state.pressed, 0.92, context.reduceMotion);
    look.brightness = state.hovering ? 0.15 : 0;
    look.label = StyleColor::brightened(base, look.brightness);
    look.focusRing = state.focused;
    look.ring = StyleColor::of(theme.text);
    look.hoverMotion = Motion::forHover(context.reduceMotion, context.rich, Motion::spring(0.3, 0.6), 0.12);
    return look;
}

LinkButtonLook LinkButtonLook::make(const LookContext& context, ControlState state, const QColor& base) {
    LinkButtonLook look;
    // Keyboard focus underlines too, since this look carries no focus ring.
    look.underline = state.hovering || state.focused;
    look.brightness = state.hovering ? 0.2 : 0;
    look.label = StyleColor::brightened(base, look.brightness);
    look.opacity = state.pressed ? 0.6 : 1;
    look.hoverMotion = context.reduceMotion ? Motion::none() : Motion::easeOut(0.1);
    return look;
}

PillLook PillLook::make(const LookContext& context, ControlState state) {
    const Theme& theme = context.theme;
    const bool lifted = context.rich && state.hovering;
    PillLook look;
    look.text = StyleColor::of(theme.text);
    look.fill = StyleColor::at(theme.text, state.pressed ? 0.26 : state.hovering ? 0.18 : 0.10);
    look.border = StyleColor::at(theme.accent, state.hovering ? 0.7 : 0.0);
    look.glow = StyleColor::at(theme.glow, lifted ? 0.5 : 0.0);
    look.focusRing = state.focused;
    look.ring = StyleColor::of(theme.text);
    look.setScales(lifted ? 1.05 : 1.0, state.pressed, 0.95, context.reduceMotion);
    look.hoverMotion = Motion::forHover(context.reduceMotion, context.rich, Motion::spring(0.28, 0.6), 0.1);
    return look;
}

KillVisualState KillButtonLook::visualStateFor(std::optional<KillVisualState> forced, ControlState state) {
    if (forced) return *forced;
    if (state.focused) return KillVisualState::focus;
    return state.hovering ? KillVisualState::hover : KillVisualState::rest;
}

KillButtonLook KillButtonLook::make(const LookContext& context, ControlState state,
                                    std::optional<KillVisualState> forced) {
    const Theme& theme = context.theme;
    KillButtonLook look;
    look.visualState = visualStateFor(forced, state);
    const bool lit = look.visualState != KillVisualState::rest;
    look.text = StyleColor::of(lit ? theme.killInk : theme.killRestForeground());
    look.fill = StyleColor::of(lit ? theme.kill : theme.killRestBackground());
    look.border = StyleColor::at(theme.kill, lit ? 1.0 : 0.16);
    look.glow = lit ? StyleColor::at(theme.kill, 0.55) : QColor(Qt::transparent);
    // Taken from the resolved state, not from state.focused, so a look pinned to rest or hover
    // shows no ring even while the button has the keyboard.
    look.focusRing = look.visualState == KillVisualState::focus;
    look.ring = StyleColor::of(theme.text);
    // The pointer, not the look, grows the button: a pinned or focused look
    // stays at its size.
    look.setScales(context.rich && state.hovering ? 1.06 : 1.0, state.pressed, 0.95, context.reduceMotion);
    look.lookMotion = Motion::forHover(context.reduceMotion, context.rich, Motion::spring(0.28, 0.6), 0.12);
    return look;
}

}  // namespace lanternfig
