#pragma once

#include <QColor>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

#include "Themes/Theme.h"

namespace lanternfig {

// The themed background of the panels and the settings window: a vertical
// gradient with a radial glow from the middle of the top edge. Opaque when
// the desktop asks for less transparency or the view asks for it, otherwise
// slightly translucent over a frosted layer.
struct BackgroundLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(bool opaque MEMBER opaque CONSTANT)
    Q_PROPERTY(bool material MEMBER material CONSTANT)
    Q_PROPERTY(QColor materialColor MEMBER materialColor CONSTANT)
    Q_PROPERTY(QColor top MEMBER top CONSTANT)
    Q_PROPERTY(QColor bottom MEMBER bottom CONSTANT)
    Q_PROPERTY(QColor glow MEMBER glow CONSTANT)
    Q_PROPERTY(double glowRadius MEMBER glowRadius CONSTANT)

public:
    bool opaque = true;
    bool material = false;
    QColor materialColor;
    QColor top;
    QColor bottom;
    QColor glow;
    double glowRadius = 220;

    double gradientAlpha() const { return opaque ? 1.0 : 0.9; }
    double glowStrength() const { return opaque ? 0.12 : 0.22; }

    static BackgroundLook make(const Theme& theme, bool reduceTransparency, bool forceOpaque);
};

}  // namespace lanternfig

Q_DECLARE_METATYPE(lanternfig::BackgroundLook)
