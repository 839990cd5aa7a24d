// The secondary, capsule-shaped button ("OK", "Open", "Copy"): its fill
// deepens under the pointer and an accent border shows; in the rich tier it
// also glows and grows.
import QtQuick
import Lanternfig.Style 1.0

ButtonBase {
    id: control
    property ThemeEnvironment env: Style.environment(Window.window)
    property bool previewHovered: false
    property bool previewPressed: false
    property bool previewFocused: false
    readonly property bool hovering: hovered || previewHovered
    readonly property bool pressing: pressed || previewPressed
    readonly property var look: {
        env.revision
        return env.pill(hovering, pressing, visualFocus || previewFocused)
    }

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
    font.weight: Font.Medium

    scale: look.hoverScale
    transform: Scale {
        origin.x: control.width / 2
        origin.y: control.height / 2
        xScale: control.look.pressFactor
        yScale: control.look.pressFactor
        Behavior on xScale { enabled: control.look.pressMotion.animated; NumberAnimation { duration: control.look.pressMotion.duration; easing.type: control.look.pressMotion.easing } }
        Behavior on yScale { enabled: control.look.pressMotion.animated; NumberAnimation { duration: control.look.pressMotion.duration; easing.type: control.look.pressMotion.easing } }
    }
    Behavior on scale { enabled: control.look.hoverMotion.animated; NumberAnimation { duration: control.look.hoverMotion.duration; easing.type: control.look.hoverMotion.easing; easing.overshoot: control.look.hoverMotion.overshoot } }

    CapsuleFace {
        look: control.look
        motion: control.look.hoverMotion
        animatesBorder: true
    }
    Text {
        id: content
        objectName: "label"
        anchors.fill: parent
        anchors.leftMargin: control.leftPadding
        anchors.rightMargin: control.rightPadding
        anchors.topMargin: control.topPadding
        anchors.bottomMargin: control.bottomPadding
        text: control.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: control.font
        color: control.look.text
    }
}
