#pragma once

#include <QMetaType>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lanternfig {

// The panel's own animations (milliseconds; springs in QML's SpringAnimation
// terms), which PanelLayout.qml and KillOverlay.qml only bind to. Under
// reduced motion the view uses the `…Reduced` values or none, as each
// comment says.
struct PanelMotion {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(int countRoll MEMBER countRoll CONSTANT)
    Q_PROPERTY(int lookingTurn MEMBER lookingTurn CONSTANT)
    Q_PROPERTY(int rowFadeIn MEMBER rowFadeIn CONSTANT)
    Q_PROPERTY(int rowFadeInReduced MEMBER rowFadeInReduced CONSTANT)
    Q_PROPERTY(int rowArrive MEMBER rowArrive CONSTANT)
    Q_PROPERTY(int rowFadeOut MEMBER rowFadeOut CONSTANT)
    Q_PROPERTY(int rowSlideFloating MEMBER rowSlideFloating CONSTANT)
    Q_PROPERTY(int rowSlidePopover MEMBER rowSlidePopover CONSTANT)
    Q_PROPERTY(double rowSlideOvershoot MEMBER rowSlideOvershoot CONSTANT)
    Q_PROPERTY(int rowSettle MEMBER rowSettle CONSTANT)
    Q_PROPERTY(double chevronSpring MEMBER chevronSpring CONSTANT)
    Q_PROPERTY(double chevronDamping MEMBER chevronDamping CONSTANT)
    Q_PROPERTY(int cardFade MEMBER cardFade CONSTANT)
    Q_PROPERTY(double cardDrop MEMBER cardDrop CONSTANT)
    Q_PROPERTY(double cardSpring MEMBER cardSpring CONSTANT)
    Q_PROPERTY(double cardDamping MEMBER cardDamping CONSTANT)
    Q_PROPERTY(int cardPhase MEMBER cardPhase CONSTANT)
    Q_PROPERTY(int cardTurn MEMBER cardTurn CONSTANT)

public:
    int countRoll = 220;         // the header's count drops in (none when reduced)
    int lookingTurn = 900;       // one turn of the "looking" symbol (still when reduced)
    int rowFadeIn = 220;         // a new row fades in ...
    int rowFadeInReduced = 120;  // ... and only fades, quicker, when reduced
    int rowArrive = 220;         // its drop (popover) or scale (floating panel)
    int rowFadeOut = 160;        // a row that goes
    int rowSlideFloating = 380;  // the other rows make room, overshooting (none when reduced)
    int rowSlidePopover = 200;
    // How far the floating panel's rows overshoot as they slide down: about
    // 1.5% of the way, as a spring damped to 0.8 does, so a row never
    // reaches the next one's spacing. Rows sliding up stop without it:
    // above them stands a row that does not move.
    double rowSlideOvershoot = 0.65;
    int rowSettle = 120;         // an interrupted row returns to full size and opacity
    double chevronSpring = 4;    // the recently-stopped section's chevron (none when reduced)
    double chevronDamping = 0.4;
    // The stop card comes and goes by fading (also when reduced) and
    // moving up from, and back down to, `cardDrop` below its place on a
    // spring (none when reduced).
    int cardFade = 160;
    double cardDrop = 16;
    double cardSpring = 5;
    double cardDamping = 0.5;
    int cardPhase = 220;  // its height follows a change of phase (at once when reduced)
    int cardTurn = 900;   // one turn of its progress symbol (still when reduced)
};

}  // namespace lanternfig

Q_DECLARE_METATYPE(lanternfig::PanelMotion)
