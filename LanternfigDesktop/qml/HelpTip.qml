// A short help text under a control while the pointer rests on it. The tip
// is made only while it shows, from the templates alone: a panel whose tips
// never show loads no control style, and a tip that went holds nothing.
// Put it inside the control it explains. It is placed in the control's
// parent, so a control that turns or grows under the pointer (an icon
// button) does not carry its tip with it.
import QtQuick
import QtQuick.Templates as T
import Lanternfig.Style 1.0

Loader {
    id: root
    property string text
    property bool shown: false
    property ThemeEnvironment env: Style.environment(Window.window)
    readonly property Item target: parent
    active: shown && text !== ""

    sourceComponent: T.ToolTip {
        parent: root.target.parent
        visible: true
        delay: 600
        text: root.text
        margins: 6
        padding: 6
        x: root.target.x + (root.target.width - width) / 2
        y: root.target.y + root.target.height + 4
        width: Math.min(implicitWidth, 320)
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        contentItem: Text {
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: root.env.text
        }
        background: Rectangle {
            radius: 6
            color: root.env.panelTop
            border.width: 1
            border.color: root.env.edge
        }
    }
}
