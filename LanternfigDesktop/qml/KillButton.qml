// Every stop button: a quiet tinted capsule at rest that fills with the
// theme's kill colour under the pointer or with keyboard focus, which also
// draws a ring around it.
import QtQuick
import Lanternfig.Style 1.0

ButtonBase {
    id: control
    property ThemeEnvironment env: Style.environment(Window.window)
    property string glyph: "power"
    property bool previewHovered: false
    property bool previewPressed: false
    property bool previewFocused: false
    readonly property bool hovering: hovered || previewHovered
    readonly property bool pressing: pressed || previewPressed
    readonly property var look: {
        env.revision
        return env.killButton(hovering, pressing, visualFocus || previewFocused)
    }
    // Whether the look differs from rest: the one change the look animates.
    readonly property bool lit: look.visualState !== 0

    property font font
    property real leftPadding: 9
    property real rightPadding: 9
    property real topPadding: 5
    property real bottomPadding: 5
    readonly property real implicitContentWidth: content.implicitWidth
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: content.implicitHeight + topPadding + bottomPadding
    font.family: env.uiFont
    font.pixelSize: 11
    font.weight: Font.DemiBold

    scale: look.hoverScale
    transform: Scale {
        origin.x: control.width / 2
        origin.y: control.height / 2
        xScale: control.look.pressFactor
        yScale: control.look.pressFactor
        Behavior on xScale { enabled: control.look.pressMotion.animated; NumberAnimation { duration: control.look.pressMotion.duration; easing.type: control.look.pressMotion.easing } }
        Behavior on yScale { enabled: control.look.pressMotion.animated; NumberAnimation { duration: control.look.pressMotion.duration; easing.type: control.look.pressMotion.easing } }
    }
    Behavior on scale { enabled: control.look.lookMotion.animated; NumberAnimation { duration: control.look.lookMotion.duration; easing.type: control.look.lookMotion.easing; easing.overshoot: control.look.lookMotion.overshoot } }

    CapsuleFace {
        look: control.look
        motion: control.look.lookMotion
    }
    Row {
        id: content
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            objectName: "symbol"
            anchors.verticalCenter: parent.verticalCenter
            text: control.env.glyph(control.glyph)
            textFormat: Text.PlainText
            font.family: control.env.symbolFont
            font.pixelSize: 12
            color: control.look.text
            visible: text.length > 0
        }
        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.look.text
        }
    }
}
