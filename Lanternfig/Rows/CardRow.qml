// A taller card: the port large, the title and subtitle, the network badge,
// the page title and the address, then the buttons; the detail when
// expanded.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0

RowHighlight {
    id: root
    required property ServerRow row
    readonly property bool pointerOver: hover.hovered
    readonly property var cardLook: { env.revision; row.expanded; return row.cardLook(env, pointerOver, activeFocus) }

    hovering: pointerOver
    fresh: row.fresh
    radius: 16
    implicitWidth: 420
    implicitHeight: column.implicitHeight + 24
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: row.accessibleName
    Keys.onReturnPressed: row.toggle()
    Keys.onSpacePressed: row.toggle()
    Keys.onMenuPressed: row.showContextMenu()

    HoverHandler { id: hover }

    Halo {
        anchors.fill: parent
        boxRadius: 16
        spread: root.cardLook.shadowRadius
        color: root.cardLook.shadow
    }
    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 16
        border.width: 1
        border.color: root.cardLook.border
        gradient: Gradient {
            GradientStop { position: 0; color: root.cardLook.top }
            GradientStop { position: 1; color: root.cardLook.bottom }
        }
    }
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
        x: 12
        y: 12
        width: root.width - 24
        implicitHeight: root.row.expanded ? detail.y + detail.height
                        : root.row.openFailure.length > 0 ? openFailure.y + openFailure.height : rowButtons.y + rowButtons.height

        // The header line: the large port, the title with its badge over
        // the subtitle, and the network badge at the end.
        Item {
            id: header
            width: column.width
            height: Math.ceil(Math.max(port.implicitHeight, texts.y + texts.implicitHeight))

            TextGlowBehind {
                target: port
                radius: root.cardLook.portGlowRadius
                color: root.cardLook.portGlow
            }
            Text {
                id: port
                objectName: "port"
                text: root.row.port
                textFormat: Text.PlainText
                font.family: root.env.monoFont
                font.pixelSize: 26
                font.bold: true
                color: root.env.accentText
            }
            Column {
                id: texts
                x: port.implicitWidth + 10
                // On the port's first baseline.
                y: port.baselineOffset - title.baselineOffset
                width: Math.max(0, (exposure.width > 0 ? exposure.x - 10 : header.width) - x)
                spacing: 2
                Row {
                    spacing: 6
                    Text {
                        id: title
                        objectName: "title"
                        width: Math.min(implicitWidth, texts.width - (confidence.width > 0 ? confidence.width + 6 : 0))
                        text: root.row.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: root.env.uiFont
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: root.env.text
                    }
                    ConfidenceBadge { id: confidence; anchors.verticalCenter: title.verticalCenter; row: root.row; env: root.env }
                }
                Text {
                    objectName: "subtitle"
                    width: texts.width
                    text: root.row.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    // A project folder's name can be of any length.
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: root.env.uiFont
                    font.pixelSize: 12
                    color: root.env.textSecondary
                }
            }
            ExposureBadge {
                id: exposure
                anchors.right: parent.right
                y: texts.y + 2
                row: root.row
                env: root.env
                iconOnly: false
            }
        }
        Text {
            id: pageTitle
            objectName: "pageTitle"
            y: header.height + 10
            width: column.width
            height: Math.ceil(implicitHeight)
            visible: root.row.pageTitle.length > 0
            text: root.row.pageTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: root.env.uiFont
            font.pixelSize: 12
            color: root.env.text
        }
        Text {
            id: address
            objectName: "address"
            y: (root.row.pageTitle.length > 0 ? pageTitle.y + pageTitle.height : header.height) + 10
            width: column.width
            height: Math.ceil(implicitHeight)
            text: root.row.address
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: root.env.monoFont
            font.pixelSize: 12
            color: root.env.textSecondary
        }
        RowButtons {
            id: rowButtons
            y: address.y + address.height + 10
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            row: root.row
            env: root.env
        }
        // A failed open says why, where the user asked.
        Text {
            id: openFailure
            objectName: "openFailure"
            y: rowButtons.y + rowButtons.height + 10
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
            y: (root.row.openFailure.length > 0 ? openFailure.y + openFailure.height : rowButtons.y + rowButtons.height) + 10
            width: column.width
            height: Math.ceil(implicitHeight)
            visible: root.row.expanded
            row: root.row
            env: root.env
        }
    }
}
