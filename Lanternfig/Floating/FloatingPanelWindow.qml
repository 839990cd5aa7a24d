// The floating panel: the shared panel content in a frameless window with
// rounded corners of 18 (square and opaque where no compositor runs, which
// would show the transparent corners black), kept above other windows. The user moves it by
// its background and resizes it from the bottom-right corner; both go
// through the host, which tells the controller (it snaps and saves).
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Panel 1.0
import Lanternfig.Floating 1.0

Window {
    id: root
    required property PanelContentModel content
    required property QtFloatingWindow host
    readonly property ThemeEnvironment env: Style.environment(root)
    readonly property real radius: root.host.composited ? 18 : 0

    title: "Lanternfig"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: root.host.composited ? "transparent" : root.env.bgBottom
    width: 470
    height: 440

    Item {
        id: frame
        anchors.fill: parent
        Accessible.name: "Lanternfig floating panel"

        HoverHandler { onHoveredChanged: root.host.pointerOver(hovered) }

        // Rounded like the border above it; nothing in the panel reaches into the corners.
        ThemedBackground { anchors.fill: parent; env: root.env; radius: root.radius }

        // The background moves the window; rows and buttons keep their own clicks.
        MouseArea {
            objectName: "dragArea"
            anchors.fill: parent
            property point pressedAt
            property point startedAt
            onPressed: (mouse) => {
                pressedAt = mapToGlobal(mouse.x, mouse.y)
                startedAt = Qt.point(root.x, root.y)
            }
            onPositionChanged: (mouse) => {
                const now = mapToGlobal(mouse.x, mouse.y)
                root.host.dragTo(startedAt.x + now.x - pressedAt.x, startedAt.y + now.y - pressedAt.y)
            }
            onReleased: root.host.dragEnded()
        }

        PanelContent {
            id: panel
            objectName: "panel"
            anchors.fill: parent
            env: root.env
            model: root.content
        }

        Rectangle {
            objectName: "edge"
            anchors.fill: parent
            radius: root.radius
            color: "transparent"
            border.width: 1
            border.color: root.env.edge
        }

        MouseArea {
            objectName: "resizeGrip"
            width: 16
            height: 16
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            cursorShape: Qt.SizeFDiagCursor
            property point pressedAt
            property size startedAt
            onPressed: (mouse) => {
                pressedAt = mapToGlobal(mouse.x, mouse.y)
                startedAt = Qt.size(root.width, root.height)
            }
            onPositionChanged: (mouse) => {
                const now = mapToGlobal(mouse.x, mouse.y)
                root.host.resizeTo(startedAt.width + now.x - pressedAt.x, startedAt.height + now.y - pressedAt.y)
            }
            onReleased: root.host.resizeEnded()
        }
    }
}
