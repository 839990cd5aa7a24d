// The hover and fresh highlight of a server row, wrapped around the row's
// own background and content: in the rich tier the row lifts with a shadow
// and an accent bar grows at its leading edge; a fresh row shows a ring
// while the discovery glow is on.
import QtQuick
import Lanternfig.Style 1.0

Item {
    id: root
    property ThemeEnvironment env: Style.environment(Window.window)
    property bool hovering: false
    property bool fresh: false
    property real radius: 12
    default property alias content: body.data
    readonly property var look: {
        env.revision
        return env.rowHighlight(hovering, fresh)
    }

    scale: look.scale
    Behavior on scale { enabled: root.look.hoverMotion.animated; NumberAnimation { duration: root.look.hoverMotion.duration; easing.type: root.look.hoverMotion.easing; easing.overshoot: root.look.hoverMotion.overshoot } }

    Halo {
        objectName: "liftShadow"
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        boxRadius: root.radius
        spread: root.look.shadowRadius
        color: root.look.shadow
    }
    Item {
        id: body
        anchors.fill: parent
    }
    Item {
        objectName: "hoverBar"
        visible: root.look.barShown
        x: 3
        y: 8
        width: 3
        height: Math.max(0, root.height - 16)
        opacity: root.look.barOpacity
        transform: Scale {
            origin.y: (root.height - 16) / 2
            yScale: root.look.barScaleY
            Behavior on yScale { enabled: root.look.hoverMotion.animated; NumberAnimation { duration: root.look.hoverMotion.duration; easing.type: root.look.hoverMotion.easing } }
        }
        Behavior on opacity { enabled: root.look.hoverMotion.animated; NumberAnimation { duration: root.look.hoverMotion.duration } }
        GlowBox {
            anchors.fill: parent
            boxRadius: 1.5
            glowRadius: root.look.barGlowRadius
            color: root.look.barGlow
        }
        Rectangle {
            anchors.fill: parent
            radius: 1.5
            color: root.look.bar
        }
    }
    Item {
        objectName: "freshRing"
        anchors.fill: parent
        opacity: root.look.ringShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { enabled: root.look.glowMotion.animated; NumberAnimation { duration: root.look.glowMotion.duration; easing.type: root.look.glowMotion.easing } }
        Halo {
            anchors.fill: parent
            boxRadius: root.radius
            spread: 8
            strength: 0.45
            color: root.look.ringGlow
        }
        Rectangle {
            anchors.fill: parent
            radius: root.radius
            color: "transparent"
            border.width: 1.5
            border.color: root.look.ring
        }
    }
}
