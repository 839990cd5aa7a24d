// The face of a capsule button (the pills, the stop buttons): its glow, its
// capsule and the keyboard's focus ring, from the button's look. Put it
// first in the button, under its label.
//
// The software scene graph draws a rounded box under a scale (the button's
// hover and press, a hovered row's lift) as corner pictures and fills that
// part at fractional pixels: dark seams, squared ends. Drawn unscaled into a
// layer, the capsule, its glow and its ring are then scaled as one picture;
// the layer reaches past the button by whole pixels, as far as the glow and
// the ring do.
import QtQuick
import Lanternfig.Style 1.0

Item {
    id: face
    required property var look
    // The motion its colours change with.
    required property var motion
    property bool animatesBorder: false
    readonly property int reach: Math.ceil(Math.max(3, look.glowRadius)) + 1
    anchors.fill: parent
    anchors.margins: -reach
    layer.enabled: GraphicsInfo.api === GraphicsInfo.Software
    layer.smooth: true
    GlowBox {
        anchors.fill: parent
        anchors.margins: face.reach
        boxRadius: height / 2
        glowRadius: face.look.glowRadius
        color: face.look.glow
    }
    Rectangle {
        objectName: "capsule"
        anchors.fill: parent
        anchors.margins: face.reach
        radius: height / 2
        color: face.look.fill
        border.width: 1
        border.color: face.look.border
        Behavior on color { enabled: face.motion.animated; ColorAnimation { duration: face.motion.duration } }
        Behavior on border.color { enabled: face.animatesBorder && face.motion.animated; ColorAnimation { duration: face.motion.duration } }
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: face.reach - 3
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: face.look.ring
        visible: face.look.focusRing
    }
}
