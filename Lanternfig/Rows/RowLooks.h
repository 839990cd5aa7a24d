#pragma once

#include <QColor>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

#include "Themes/Theme.h"

namespace lanternfig {

// The compact row's own hover-dependent look; the lift, bar and ring come
// from the row highlight around it. An expanded row keeps its strong look
// when the pointer leaves; keyboard focus draws the border at full strength.
struct CompactRowLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(QColor portGlow MEMBER portGlow CONSTANT)
    Q_PROPERTY(double portGlowRadius MEMBER portGlowRadius CONSTANT)

public:
    QColor fill;
    QColor border;
    QColor portGlow;
    double portGlowRadius = 4;

    static constexpr double radius = 12;
    static CompactRowLook make(const Theme& theme, bool hovering, bool expanded, bool focused);
};

// The card's look: its gradient does not change; its border and shadow do.
// The port's glow stays the same under the pointer.
struct CardRowLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QColor top MEMBER top CONSTANT)
    Q_PROPERTY(QColor bottom MEMBER bottom CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
    Q_PROPERTY(double shadowRadius MEMBER shadowRadius CONSTANT)
    Q_PROPERTY(QColor portGlow MEMBER portGlow CONSTANT)
    Q_PROPERTY(double portGlowRadius MEMBER portGlowRadius CONSTANT)

public:
    QColor top;
    QColor bottom;
    QColor border;
    QColor shadow;
    double shadowRadius = 8;
    QColor portGlow;
    double portGlowRadius = 6;

    static constexpr double radius = 16;
    static CardRowLook make(const Theme& theme, bool hovering, bool expanded, bool focused);
};

// The two badges: the confidence outline and the network capsule.
struct BadgeLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QColor confidenceText MEMBER confidenceText CONSTANT)
    Q_PROPERTY(QColor confidenceBorder MEMBER confidenceBorder CONSTANT)
    Q_PROPERTY(QColor exposureText MEMBER exposureText CONSTANT)
    Q_PROPERTY(QColor exposureFill MEMBER exposureFill CONSTANT)

public:
    QColor confidenceText;
    QColor confidenceBorder;
    QColor exposureText;
    QColor exposureFill;

    static BadgeLook make(const Theme& theme);
};

}  // namespace lanternfig

Q_DECLARE_METATYPE(lanternfig::CompactRowLook)
Q_DECLARE_METATYPE(lanternfig::CardRowLook)
Q_DECLARE_METATYPE(lanternfig::BadgeLook)
