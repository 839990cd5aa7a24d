// A soft glow around a rounded box (a capsule when boxRadius is half the
// height), drawn on every backend, the offscreen one included.
import QtQuick
import Lanternfig.Style 1.0

Halo {
    property real glowRadius: 0
    spread: glowRadius
    strength: 0.8
}
