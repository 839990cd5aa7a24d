// A short help text under a control while the pointer rests on it. The tip
// is made only while it shows, from plain items: a panel whose tips never
// show holds nothing for them. Put it inside the control it explains. It is
// drawn above everything else in the window, placed once when it shows from
// the control's parent (a control that turns or grows under the pointer, an
// icon button, does not carry its tip with it), under the control, or above
// it where the window ends, and kept inside the window.
import QtQuick
import Lanternfig.Style 1.0

Loader {
    id: root
    property string text
    property bool shown: false
    property ThemeEnvironment env: Style.environment(Window.window)
    readonly property Item target: parent
    active: shown && text !== ""

    sourceComponent: Rectangle {
        id: tip
        readonly property Item windowRoot: root.target.Window.contentItem
        readonly property int gap: 6
        parent: windowRoot
        z: 1000
        visible: false
        width: Math.min(label.implicitWidth + 12, 320)
        height: label.implicitHeight + 12
        radius: 6
        color: root.env.panelTop
        border.width: 1
        border.color: root.env.edge

        function place() {
            const anchor = root.target.parent;
            const below = anchor.mapToItem(windowRoot, root.target.x + (root.target.width - width) / 2,
                                           root.target.y + root.target.height + 4);
            const over = anchor.mapToItem(windowRoot, 0, root.target.y - 4 - height);
            x = Math.max(gap, Math.min(below.x, windowRoot.width - width - gap));
            y = below.y + height <= windowRoot.height - gap ? below.y : Math.max(gap, over.y);
        }

        Text {
            id: label
            x: 6
            y: 6
            width: tip.width - 12
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: root.env.text
        }
        Timer {
            interval: 600
            running: true
            onTriggered: {
                tip.place();
                tip.visible = true;
            }
        }
    }
}
