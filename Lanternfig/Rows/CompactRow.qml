// A dense row: the port beside the title and subtitle lines, the buttons at
// the end, the detail under it when expanded. A click toggles the detail,
// a secondary click opens the context menu.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0

RowHighlight {
    id: root
    required property ServerRow row
    readonly property bool pointerOver: hover.hovered
    readonly property var rowLook: { env.revision; row.expanded; return row.compactLook(env, pointerOver, activeFocus) }

    hovering: pointerOver
    fresh: row.fresh
    radius: 12
    implicitWidth: 420
    implicitHeight: column.implicitHeight + 16
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: row.accessibleName
    Keys.onReturnPressed: row.toggle()
    Keys.onSpacePressed: row.toggle()
    Keys.onMenuPressed: row.showContextMenu()

    HoverHandler { id: hover }

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 12
        color: root.rowLook.fill
        border.width: 1
        border.color: root.rowLook.border
        Behavior on color { enabled: root.look.hoverMotion.animated; ColorAnimation { duration: root.look.hoverMotion.duration } }
        Behavior on border.color { enabled: root.look.hoverMotion.animated; ColorAnimation { duration: root.look.hoverMotion.duration } }
    }
    // Under everything else, so the buttons and the selectable detail keep
    // their own clicks and the rest of the row toggles.
    MouseArea {
        objectName: "rowArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => mouse.button === Qt.RightButton ? root.row.showContextMenu() : root.row.toggle()
    }

    // The parts one under another, placed by bindings so a part that shows
    // is in its place at once; every part a whole number of pixels high.
    Item {
        id: column
        x: 10
        y: 8
        width: root.width - 20
        implicitHeight: root.row.expanded ? detail.y + detail.height
                        : root.row.openFailure.length > 0 ? openFailure.y + openFailure.height : header.height

        // The header line: port, the two text lines, the buttons. Widths
        // are worked out here rather than by a layout, so the texts take
        // exactly the room the buttons leave and elide in it.
        Item {
            id: header
            width: column.width
            height: Math.ceil(Math.max(port.implicitHeight, texts.implicitHeight, buttons.implicitHeight))

            TextGlowBehind {
                target: port
                radius: root.rowLook.portGlowRadius
                color: root.rowLook.portGlow
            }
            Text {
                id: port
                objectName: "port"
                anchors.verticalCenter: parent.verticalCenter
                text: root.row.port
                textFormat: Text.PlainText
                font.family: root.env.monoFont
                font.pixelSize: 17
                font.bold: true
                color: root.env.accentText
            }
            Column {
                id: texts
                x: 68
                width: Math.max(0, buttons.x - 4 - x)
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Row {
                    spacing: 6
                    Text {
                        objectName: "title"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, texts.width - (confidence.width > 0 ? confidence.width + 6 : 0))
                        text: root.row.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: root.env.uiFont
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: root.env.text
                    }
                    ConfidenceBadge { id: confidence; anchors.verticalCenter: parent.verticalCenter; row: root.row; env: root.env }
                }
                Row {
                    spacing: 6
                    // The lead gives way; the pid stays whole.
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            objectName: "subtitle"
                            width: Math.max(0, Math.min(implicitWidth, texts.width - pidText.implicitWidth
                                                        - (exposure.width > 0 ? exposure.width + 6 : 0)))
                            text: root.row.subtitleLead
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: root.env.uiFont
                            font.pixelSize: 11
                            color: root.env.textSecondary
                        }
                        Text {
                            id: pidText
                            objectName: "pid"
                            text: root.row.subtitleTail
                            textFormat: Text.PlainText
                            font.family: root.env.uiFont
                            font.pixelSize: 11
                            color: root.env.textSecondary
                        }
                    }
                    ExposureBadge { id: exposure; anchors.verticalCenter: parent.verticalCenter; row: root.row; env: root.env; iconOnly: true }
                }
            }
            RowButtons {
                id: buttons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                row: root.row
                env: root.env
            }
        }
        // A failed open says why, where the user asked.
        Text {
            id: openFailure
            objectName: "openFailure"
            y: header.height + 8
            width: column.width
            height: Math.ceil(implicitHeight)
            visible: root.row.openFailure.length > 0
            text: root.row.openFailure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: root.env.uiFont
            font.pixelSize: 11
            color: root.env.warning
        }
        ServerDetailView {
            id: detail
            objectName: "detail"
            y: (root.row.openFailure.length > 0 ? openFailure.y + openFailure.height : header.height) + 8
            width: column.width
            height: Math.ceil(implicitHeight)
            visible: root.row.expanded
            row: root.row
            env: root.env
        }
    }
}
