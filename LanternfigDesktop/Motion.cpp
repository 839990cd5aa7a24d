#include "Motion.h"

#include <cmath>
#include <numbers>

namespace lanternfig {

namespace {

// Peak overshoot of QEasingCurve::OutBack with parameter s: the curve is
// (s + 1)(t - 1)^3 + s(t - 1)^2 + 1, sampled finely enough for a look.
double outBackPeak(double s) {
    double peak = 0;
    for (int i = 0; i <= 400; ++i) {
        const double u = i / 400.0 - 1.0;
        peak = std::max(peak, (s + 1) * u * u * u + s * u * u + 1 - 1);
    }
    return peak;
}

// The OutBack parameter whose peak overshoot equals `target`.
double outBackParameterFor(double target) {
    double low = 0, high = 10;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (outBackPeak(mid) < target ? low : high) = mid;
    }
    return (low + high) / 2;
}

}  // namespace

Motion Motion::none() { return {}; }

Motion Motion::easeOut(double seconds) {
    Motion m;
    m.animated = true;
    m.duration = static_cast<int>(std::lround(seconds * 1000));
    m.easing = QEasingCurve::OutCubic;
    return m;
}

Motion Motion::spring(double response, double dampingFraction) {
    Motion m;
    m.animated = true;
    m.isSpring = true;
    // A damped spring settles in about one and a half of its periods.
    m.duration = static_cast<int>(std::lround(response * 1500));
    if (dampingFraction < 1) {
        const double peak = std::exp(-dampingFraction * std::numbers::pi / std::sqrt(1 - dampingFraction * dampingFraction));
        m.easing = QEasingCurve::OutBack;
        m.overshoot = outBackParameterFor(peak);
    } else {
        m.easing = QEasingCurve::OutCubic;
    }
    return m;
}

Motion Motion::forHover(bool reduceMotion, bool rich, Motion richMotion, double quietSeconds) {
    if (reduceMotion) return none();
    return rich ? richMotion : easeOut(quietSeconds);
}

Motion Motion::forPress(bool reduceMotion) { return reduceMotion ? none() : easeOut(0.08); }

}  // namespace lanternfig
