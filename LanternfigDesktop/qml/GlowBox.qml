// A soft glow around a rounded box (a capsule when cornerRadius is half the
// height). Drawn by the GPU: the offscreen platform shows nothing of it.
import QtQuick
import Qt5Compat.GraphicalEffects

RectangularGlow {
    property real boxRadius: 0
    visible: color.a > 0 && glowRadius > 0
    spread: 0.15
    cornerRadius: boxRadius + glowRadius
}
