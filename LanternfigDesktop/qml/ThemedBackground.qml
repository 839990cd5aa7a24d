// The themed background of the panels and the settings window: a frosted
// layer when translucent, the theme's vertical gradient, and a glow from the
// middle of the top edge.
import QtQuick
import Qt5Compat.GraphicalEffects
import Lanternfig.Style 1.0

Item {
    id: root
    property ThemeEnvironment env: Style.environment(Window.window)
    readonly property var look: env.background
    clip: true

    Rectangle {
        objectName: "material"
        anchors.fill: parent
        visible: root.look.material
        color: root.look.materialColor
    }
    Rectangle {
        objectName: "gradient"
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: root.look.top }
            GradientStop { position: 1; color: root.look.bottom }
        }
    }
    RadialGradient {
        objectName: "topGlow"
        x: root.width / 2 - root.look.glowRadius
        y: -root.look.glowRadius
        width: 2 * root.look.glowRadius
        height: 2 * root.look.glowRadius
        gradient: Gradient {
            GradientStop { position: 0; color: root.look.glow }
            GradientStop { position: 0.5; color: "transparent" }
        }
    }
}
