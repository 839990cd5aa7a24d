// A small round icon button: lights up under the pointer and, in the rich
// tier, turns by `spin` and grows. Every value comes from the environment's
// icon-button look; this file only binds it.
import QtQuick
import Lanternfig.Style 1.0

ButtonBase {
    id: control
    property ThemeEnvironment env: Style.environment(Window.window)
    property string glyph
    property real spin: 0
    property real glyphSize: 14
    property color tint: env.textSecondary
    // Shown as a tooltip while the pointer rests on the button.
    property string help
    // The gallery shows every look at once through these.
    property bool previewHovered: false
    property bool previewPressed: false
    property bool previewFocused: false
    readonly property bool hovering: hovered || previewHovered
    readonly property bool pressing: pressed || previewPressed
    readonly property var look: {
        env.revision
        return env.iconButton(hovering, pressing, visualFocus || previewFocused, spin, tint)
    }

    implicitWidth: 24
    implicitHeight: 24
    HelpTip { env: control.env; text: control.help; shown: control.hovered }

    scale: look.hoverScale
    rotation: look.rotation
    transform: Scale {
        origin.x: control.width / 2
        origin.y: control.height / 2
        xScale: control.look.pressFactor
        yScale: control.look.pressFactor
        Behavior on xScale { enabled: control.look.pressMotion.animated; NumberAnimation { duration: control.look.pressMotion.duration; easing.type: control.look.pressMotion.easing } }
        Behavior on yScale { enabled: control.look.pressMotion.animated; NumberAnimation { duration: control.look.pressMotion.duration; easing.type: control.look.pressMotion.easing } }
    }
    Behavior on scale { enabled: control.look.hoverMotion.animated; NumberAnimation { duration: control.look.hoverMotion.duration; easing.type: control.look.hoverMotion.easing; easing.overshoot: control.look.hoverMotion.overshoot } }
    Behavior on rotation { enabled: control.look.hoverMotion.animated; NumberAnimation { duration: control.look.hoverMotion.duration; easing.type: control.look.hoverMotion.easing; easing.overshoot: control.look.hoverMotion.overshoot } }

    Rectangle {
        objectName: "disc"
        anchors.fill: parent
        radius: width / 2
        color: control.look.fill
        Behavior on color { enabled: control.look.hoverMotion.animated; ColorAnimation { duration: control.look.hoverMotion.duration } }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: control.look.ring
            visible: control.look.focusRing
        }
    }
    Text {
        objectName: "label"
        anchors.fill: parent
        text: control.env.glyph(control.glyph)
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: control.env.symbolFont
        font.pixelSize: Math.round(control.glyphSize)
        color: control.look.label
    }
}
