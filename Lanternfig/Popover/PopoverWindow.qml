// The popover: the shared panel content in a frameless window that opens
// next to the tray icon, as tall as its content up to the list's limit.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Panel 1.0

Window {
    id: root
    required property PanelContentModel content
    readonly property ThemeEnvironment env: Style.environment(root)
    // The popover's own Escape: the panel content took it for nothing else.
    signal dismissed()

    title: "Lanternfig"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: env.bgBottom
    width: content.defaultWidth
    height: Math.max(80, panel.implicitHeight)

    ThemedBackground { anchors.fill: parent; env: root.env }
    // Sized by the window rather than by its content item, which has no
    // size until the window first shows: the rows that came while it was
    // closed are laid out at their real width before it opens.
    PanelContent {
        id: panel
        objectName: "panel"
        width: root.width
        height: root.height
        env: root.env
        model: root.content
        onEscapeUnhandled: root.dismissed()
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: root.env.edge
    }
}
