// A text link: underlined and brighter under the pointer, dimmed while
// pressed.
import QtQuick
import QtQuick.Templates as T
import Lanternfig.Style 1.0

T.AbstractButton {
    id: control
    // Return and Enter press a focused button as Space does.
    Keys.onReturnPressed: (event) => { event.accepted = true; clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; clicked() }
    property ThemeEnvironment env: Style.environment(Window.window)
    property color linkColor: env.accentText
    property int pixelSize: 11
    property bool previewHovered: false
    property bool previewPressed: false
    property bool previewFocused: false
    readonly property bool hovering: hovered || previewHovered
    readonly property bool pressing: pressed || previewPressed
    readonly property var look: {
        env.revision
        return env.linkButton(hovering, pressing, visualFocus || previewFocused, linkColor)
    }

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    opacity: look.opacity
    Accessible.name: text

    contentItem: Text {
        objectName: "label"
        text: control.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: control.env.uiFont
        font.pixelSize: control.pixelSize
        font.underline: control.look.underline
        color: control.look.label
        Behavior on color { enabled: control.look.hoverMotion.animated; ColorAnimation { duration: control.look.hoverMotion.duration } }
    }
}
