#pragma once

namespace lanternfig {

enum class MotionTier { quiet, rich };

// The list animations a view may play.
struct MotionEffects {
    bool springyList = false;
    bool rollingCount = false;
    bool discoveryGlow = false;
    bool sporeBurst = false;
    bool crossFade = true;

    // Everything off but cross-fading, which keeps content changes legible.
    static constexpr MotionEffects none() { return {}; }

    bool operator==(const MotionEffects&) const = default;
};

namespace MotionPolicy {

// The rich effects only for the rich tier and only when the user has not
// asked the system to reduce motion; cross-fading always.
MotionEffects effects(MotionTier tier, bool reduceMotion);

}  // namespace MotionPolicy
}  // namespace lanternfig
