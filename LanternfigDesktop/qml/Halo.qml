// A soft glow or shadow around a rounded box, drawn only outside it, so a
// translucent box keeps its own colours: rings one pixel apart, fading
// outward. Drawn on every backend, the offscreen one included.
import QtQuick

Item {
    id: halo
    property color color: "transparent"
    property real spread: 0        // how far it reaches, in pixels
    property real boxRadius: 0
    property real strength: 0.5    // of the colour's alpha, at the box's edge
    visible: spread > 0 && color.a > 0

    Repeater {
        model: halo.visible ? Math.ceil(halo.spread) : 0
        Rectangle {
            required property int index
            anchors.fill: parent
            anchors.margins: -(index + 1)
            radius: halo.boxRadius + index + 1
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(halo.color.r, halo.color.g, halo.color.b,
                                  halo.color.a * halo.strength * Math.pow(1 - index / Math.ceil(halo.spread), 2))
        }
    }
}
