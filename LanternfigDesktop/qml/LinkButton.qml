// A text link: underlined and brighter under the pointer, dimmed while
// pressed.
import QtQuick
import Lanternfig.Style 1.0

ButtonBase {
    id: control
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

    // What the link shows: its text, unless a view gives another item.
    property Item contentItem: Text {
        objectName: "label"
        width: control.width
        height: control.height
        text: control.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: control.env.uiFont
        font.pixelSize: control.pixelSize
        font.underline: control.look.underline
        color: control.look.label
        Behavior on color { enabled: control.look.hoverMotion.animated; ColorAnimation { duration: control.look.hoverMotion.duration } }
    }
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    opacity: look.opacity
    // Added, not bound: a view may put other things in the link (a tip).
    Component.onCompleted: contentItem.parent = control
}
