// The themed background of the panels and the settings window: a frosted
// layer when translucent, the theme's vertical gradient, and a glow from the
// middle of the top edge. `radius` rounds its corners (a frameless window's
// own shape).
import QtQuick
import Lanternfig.Style 1.0

Item {
    id: root
    property ThemeEnvironment env: Style.environment(Window.window)
    readonly property var look: env.background
    property real radius: 0
    clip: true

    Rectangle {
        objectName: "material"
        anchors.fill: parent
        radius: root.radius
        visible: root.look.material
        color: root.look.materialColor
    }
    Rectangle {
        objectName: "gradient"
        anchors.fill: parent
        radius: root.radius
        gradient: Gradient {
            GradientStop { position: 0; color: root.look.top }
            GradientStop { position: 1; color: root.look.bottom }
        }
    }
    // It fades out at half its radius, far inside the rounded corners.
    RadialGlow {
        objectName: "topGlow"
        x: root.width / 2 - root.look.glowRadius
        y: -root.look.glowRadius
        width: 2 * root.look.glowRadius
        height: 2 * root.look.glowRadius
        color: root.look.glow
        fadeAt: 0.5
    }
}
