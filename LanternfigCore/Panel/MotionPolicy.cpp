/*
 * Derives one flag from the tier and the reduce-motion setting and shares it among four effects.
 */
#include "Panel/MotionPolicy.h"

namespace lanternfig::MotionPolicy {

MotionEffects effects(MotionTier tier, bool reduceMotion) {
    bool rich = tier == MotionTier::rich && !reduceMotion;
    return {rich, rich, rich, rich, true};
}

}  // namespace lanternfig::MotionPolicy
