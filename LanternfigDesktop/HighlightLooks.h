#pragma once

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include "ButtonLooks.h"
#include "Panel/MotionPolicy.h"

namespace lanternfig {

// The hover and fresh highlight around a whole server row: in the rich tier
// the row lifts with a shadow and shows an accent bar at its leading edge; a
// fresh row shows a ring while the discovery glow is on.
struct RowHighlightLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(bool barShown MEMBER barShown CONSTANT)
    Q_PROPERTY(QColor bar MEMBER bar CONSTANT)
    Q_PROPERTY(double barOpacity MEMBER barOpacity CONSTANT)
    Q_PROPERTY(double barScaleY MEMBER barScaleY CONSTANT)
    Q_PROPERTY(QColor barGlow MEMBER barGlow CONSTANT)
    Q_PROPERTY(double barGlowRadius MEMBER barGlowRadius CONSTANT)
    Q_PROPERTY(bool ringShown MEMBER ringShown CONSTANT)
    Q_PROPERTY(QColor ring MEMBER ring CONSTANT)
    Q_PROPERTY(QColor ringGlow MEMBER ringGlow CONSTANT)
    Q_PROPERTY(double scale MEMBER scale CONSTANT)
    Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
    Q_PROPERTY(double shadowRadius MEMBER shadowRadius CONSTANT)
    Q_PROPERTY(lanternfig::Motion hoverMotion MEMBER hoverMotion CONSTANT)
    Q_PROPERTY(lanternfig::Motion glowMotion MEMBER glowMotion CONSTANT)

public:
    bool barShown = false;  // only in the rich tier
    QColor bar;
    double barOpacity = 0;
    double barScaleY = 0.3;
    QColor barGlow;
    double barGlowRadius = 0;
    bool ringShown = false;
    QColor ring;
    QColor ringGlow;
    double scale = 1;
    QColor shadow;
    double shadowRadius = 0;
    Motion hoverMotion;
    Motion glowMotion;

    static constexpr double barWidth = 3;
    static constexpr double barInset = 3;        // from the leading edge
    static constexpr double barEndInset = 8;     // from the top and the bottom
    static constexpr double ringWidth = 1.5;
    static constexpr double ringGlowRadius = 8;
    static constexpr double shadowOffsetY = 3;

    static RowHighlightLook make(const LookContext& context, const MotionEffects& effects, bool hovering, bool fresh);
};

// One of the nine spores of the burst that follows a stop: where it flies
// to, how big it is, and how the flight is animated.
struct SporeLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(double diameter MEMBER diameter CONSTANT)
    Q_PROPERTY(QPointF end MEMBER end CONSTANT)
    Q_PROPERTY(double startOpacity MEMBER startOpacity CONSTANT)
    Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
    Q_PROPERTY(QColor glow MEMBER glow CONSTANT)
    Q_PROPERTY(lanternfig::Motion motion MEMBER motion CONSTANT)

public:
    double diameter = 0;
    QPointF end;  // offset from the centre, y downward
    double startOpacity = 0.9;
    QColor fill;
    QColor glow;
    Motion motion;

    static constexpr int count = 9;
    static constexpr double glowRadius = 3;
    static SporeLook make(const LookContext& context, int index);
};

}  // namespace lanternfig

Q_DECLARE_METATYPE(lanternfig::RowHighlightLook)
Q_DECLARE_METATYPE(lanternfig::SporeLook)
