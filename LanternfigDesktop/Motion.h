#pragma once

#include <QEasingCurve>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

namespace lanternfig {

// How one change of a look is animated, in terms a QML NumberAnimation or
// ColorAnimation takes: a Behavior is enabled only when `animated`. A spring
// becomes an overshooting ease-out whose peak matches the spring's overshoot
// and whose length is its settling time, so it feels the same without a
// physics simulation.
struct Motion {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(bool animated MEMBER animated CONSTANT)
    Q_PROPERTY(int duration MEMBER duration CONSTANT)
    Q_PROPERTY(int easing MEMBER easing CONSTANT)
    Q_PROPERTY(double overshoot MEMBER overshoot CONSTANT)
    Q_PROPERTY(bool isSpring MEMBER isSpring CONSTANT)

public:
    bool animated = false;
    int duration = 0;  // milliseconds
    int easing = QEasingCurve::Linear;
    double overshoot = 0;  // QEasingCurve's overshoot for OutBack
    bool isSpring = false;

    static Motion none();
    static Motion easeOut(double seconds);
    // `response` in seconds; `dampingFraction` below 1 overshoots.
    static Motion spring(double response, double dampingFraction);
    // The usual choice of the styles: nothing under reduced motion, else the
    // spring when the rich tier is on, else the quiet ease-out.
    static Motion forHover(bool reduceMotion, bool rich, Motion richMotion, double quietSeconds);
    static Motion forPress(bool reduceMotion);

    bool operator==(const Motion&) const = default;
};

}  // namespace lanternfig

Q_DECLARE_METATYPE(lanternfig::Motion)
