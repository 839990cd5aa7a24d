#pragma once

#include <QColor>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "Motion.h"
#include "Themes/Theme.h"

namespace lanternfig {

// What every control look depends on besides its own state: the theme, the
// rich-hover tier (hover may turn, grow, lift and glow) and the desktop's
// reduce-motion setting.
struct LookContext {
    const Theme& theme;
    bool rich = false;
    bool reduceMotion = false;
};

// The pointer and keyboard state of one control.
struct ControlState {
    bool hovering = false;
    bool pressed = false;
    bool focused = false;
};

// What every pressable control shares: a scale split in two so that hover
// and press animate independently (the control takes `hoverScale` with its
// hover motion, a Scale transform `pressFactor` with the press motion; their
// product `scale` is what shows), and the ring of keyboard focus.
struct ControlLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(double hoverScale MEMBER hoverScale CONSTANT)
    Q_PROPERTY(double pressFactor MEMBER pressFactor CONSTANT)
    Q_PROPERTY(double scale MEMBER scale CONSTANT)
    Q_PROPERTY(lanternfig::Motion pressMotion MEMBER pressMotion CONSTANT)
    Q_PROPERTY(bool focusRing MEMBER focusRing CONSTANT)
    Q_PROPERTY(QColor ring MEMBER ring CONSTANT)

public:
    double hoverScale = 1;
    double pressFactor = 1;
    double scale = 1;
    Motion pressMotion;
    bool focusRing = false;
    QColor ring;

protected:
    // Pressing always wins: whatever the hover scale, the control ends at
    // `pressedScale`. The press motion is none under reduced motion.
    void setScales(double hover, bool pressed, double pressedScale, bool reduceMotion);
};

struct IconButtonLook : ControlLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
    Q_PROPERTY(QColor label MEMBER label CONSTANT)
    Q_PROPERTY(double rotation MEMBER rotation CONSTANT)
    Q_PROPERTY(double brightness MEMBER brightness CONSTANT)
    Q_PROPERTY(lanternfig::Motion hoverMotion MEMBER hoverMotion CONSTANT)

public:
    QColor fill;
    QColor label;
    double rotation = 0;
    double brightness = 0;
    Motion hoverMotion;

    static constexpr double side = 24;  // the round hit area
    // `base` is the icon's own colour: the theme's secondary text, or the
    // accent text for a switch that is on.
    static IconButtonLook make(const LookContext& context, ControlState state, double spin, const QColor& base);
};

struct LinkButtonLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QColor label MEMBER label CONSTANT)
    Q_PROPERTY(bool underline MEMBER underline CONSTANT)
    Q_PROPERTY(double opacity MEMBER opacity CONSTANT)
    Q_PROPERTY(double brightness MEMBER brightness CONSTANT)
    Q_PROPERTY(lanternfig::Motion hoverMotion MEMBER hoverMotion CONSTANT)

public:
    QColor label;
    bool underline = false;
    double opacity = 1;
    double brightness = 0;
    Motion hoverMotion;  // the press changes at once

    // `base` is the link's own colour, usually the theme's accent text.
    static LinkButtonLook make(const LookContext& context, ControlState state, const QColor& base);
};

// The secondary, capsule-shaped buttons ("OK", the rows' "Open" and "Copy").
struct PillLook : ControlLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(QColor glow MEMBER glow CONSTANT)
    Q_PROPERTY(double glowRadius MEMBER glowRadius CONSTANT)
    Q_PROPERTY(lanternfig::Motion hoverMotion MEMBER hoverMotion CONSTANT)

public:
    QColor text;
    QColor fill;
    QColor border;  // 1 px inside the capsule
    QColor glow;
    double glowRadius = 6;
    Motion hoverMotion;

    static PillLook make(const LookContext& context, ControlState state);
};

enum class KillVisualState { rest, hover, focus };

// The stop button. Its look is pinned by `forced` when given, else keyboard
// focus wins over the pointer.
struct KillButtonLook : ControlLook {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(int visualState READ visualStateValue CONSTANT)
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(QColor glow MEMBER glow CONSTANT)
    Q_PROPERTY(double glowRadius MEMBER glowRadius CONSTANT)
    Q_PROPERTY(lanternfig::Motion lookMotion MEMBER lookMotion CONSTANT)

public:
    KillVisualState visualState = KillVisualState::rest;
    QColor text;
    QColor fill;
    QColor border;
    QColor glow;
    double glowRadius = 8;
    Motion lookMotion;

    int visualStateValue() const { return static_cast<int>(visualState); }

    static KillVisualState visualStateFor(std::optional<KillVisualState> forced, ControlState state);
    static KillButtonLook make(const LookContext& context, ControlState state,
                               std::optional<KillVisualState> forced = std::nullopt);
};

}  // namespace lanternfig

Q_DECLARE_METATYPE(lanternfig::IconButtonLook)
Q_DECLARE_METATYPE(lanternfig::LinkButtonLook)
Q_DECLARE_METATYPE(lanternfig::PillLook)
Q_DECLARE_METATYPE(lanternfig::KillButtonLook)
