// The desktop widget. Everything it shows comes from the model, every colour
// and font from the window's environment (the entry's theme); the view only
// lays it out. Texts from the data file are plain text.
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Lanternfig.Style 1.0
import Lanternfig.Widget 1.0

Window {
    id: root

    required property WidgetViewModel model
    required property WidgetController controller

    readonly property ThemeEnvironment env: Style.environment(root)
    readonly property color badgeColor: model.badgeLive ? env.success : env.warning

    function faded(c, x) { return Qt.rgba(c.r, c.g, c.b, c.a * x) }
    // One size for every title of a list: as large as lets each title fit
    // its room, down to `smallest`. A title too long to fit even then is cut
    // at the size the others get, rather than shrinking them all with it.
    function sharedSize(lines, largest, smallest) {
        let size = largest
        for (let i = 0; i < lines.count; ++i) {
            const line = lines.itemAt(i)
            if (!line || line.titleNeeds <= 0 || line.titleRoom <= 0) continue
            const fits = largest * line.titleRoom / line.titleNeeds
            if (fits >= smallest) size = Math.min(size, fits)
        }
        return Math.max(smallest, Math.floor(size))
    }
    readonly property int lineTitleSize: sharedSize(lineRepeater, 12, 10)
    readonly property int tileTitleSize: sharedSize(tileRepeater, 12, 9)

    color: env.bgBottom

    WidgetBackground {
        anchors.fill: parent
        topColor: root.env.bgTop
        bottomColor: root.env.bgBottom
        glowColor: root.env.glow
        accentColor: root.env.accent2
    }

    // Dragging anywhere moves the widget (a tap does not); the right button
    // opens its menu.
    MouseArea {
        objectName: "dragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                root.controller.showContextMenu(mapToGlobal(mouse.x, mouse.y))
            } else {
                root.controller.pointerPressed(Qt.point(mouse.x, mouse.y))
            }
        }
        onPositionChanged: (mouse) => root.controller.pointerMoved(Qt.point(mouse.x, mouse.y))
        onReleased: root.controller.pointerReleased()
        onCanceled: root.controller.pointerReleased()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: root.model.padding
        spacing: root.model.spacing

        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            spacing: 6

            Item {
                implicitWidth: 14
                implicitHeight: 14
                Accessible.ignored: true
                MarkItem {
                    objectName: "productMark"
                    anchors.centerIn: parent
                    width: 14 + 4 * glowRadius
                    height: width
                    markSize: 14
                    color: root.env.accent
                    glowColor: root.faded(root.env.glow, 0.8 * root.env.glowOpacity)
                    glowRadius: 4
                }
            }

            Text {
                objectName: "headerName"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: root.model.headerName
                textFormat: Text.PlainText
                font.family: root.env.uiFont
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: root.env.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Rectangle {
                objectName: "badge"
                visible: root.model.badgeVisible
                Layout.leftMargin: 4
                implicitWidth: badgeRow.implicitWidth + 16
                implicitHeight: badgeRow.implicitHeight + 6
                radius: height / 2
                color: root.env.surface
                border.width: 1
                border.color: root.faded(root.env.edge, 0.4)
                Accessible.role: Accessible.StaticText
                Accessible.name: root.model.badgeAccessibleLabel

                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 4
                    Item {
                        width: 6
                        height: 6
                        anchors.verticalCenter: parent.verticalCenter
                        GlowBox {
                            anchors.fill: dot
                            boxRadius: dot.radius
                            glowRadius: root.model.badgeLive ? 3 : 0
                            color: root.faded(root.badgeColor, 0.9 * root.env.glowOpacity)
                        }
                        Rectangle {
                            id: dot
                            objectName: "badgeDot"
                            anchors.fill: parent
                            radius: 3
                            color: root.badgeColor
                        }
                    }
                    Text {
                        objectName: "badgeText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.model.badgeText
                        textFormat: Text.PlainText
                        font.family: root.env.uiFont
                        font.pixelSize: 11
                        font.bold: true
                        color: root.env.text
                    }
                }
            }
        }

        // The small size: one compact line per server.
        ColumnLayout {
            objectName: "compactRows"
            visible: root.model.compactRows && !root.model.emptyVisible
            Layout.fillWidth: true
            spacing: 5

            Repeater {
                id: lineRepeater
                model: root.model.compactRows ? root.model.rows : []
                delegate: Item {
                    id: line
                    required property var modelData
                    required property int index
                    // The title's width at the full size, and the room it has.
                    readonly property real titleNeeds: lineTitleWidth.advanceWidth
                    readonly property real titleRoom: lineTitle.width
                    objectName: "row"
                    Layout.fillWidth: true
                    implicitHeight: lineContent.implicitHeight
                    Accessible.role: modelData.link ? Accessible.Link : Accessible.StaticText
                    Accessible.name: modelData.accessibleLabel
                    Accessible.description: modelData.accessibleHint

                    RowLayout {
                        id: lineContent
                        anchors.fill: parent
                        spacing: 8
                        Text {
                            objectName: "rowPort"
                            Layout.minimumWidth: 42
                            text: line.modelData.portText
                            textFormat: Text.PlainText
                            font.family: root.env.monoFont
                            font.pixelSize: 13
                            font.bold: true
                            color: root.env.accentText
                        }
                        TextMetrics {
                            id: lineTitleWidth
                            text: line.modelData.title
                            font.family: root.env.uiFont
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                        Text {
                            id: lineTitle
                            objectName: "rowTitle"
                            Layout.fillWidth: true
                            text: line.modelData.title
                            textFormat: Text.PlainText
                            font.family: root.env.uiFont
                            font.pixelSize: root.lineTitleSize
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: root.env.text
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: line.modelData.link
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.model.open(line.index)
                    }
                }
            }
        }

        // The larger sizes: tiles in two or four columns.
        // Tiles take their width from this frame, not from the grid, whose
        // own size follows the tiles.
        Item {
            id: tileFrame
            visible: !root.model.compactRows && !root.model.emptyVisible
            Layout.fillWidth: true
            implicitHeight: tiles.implicitHeight

            Grid {
                id: tiles
                objectName: "tiles"
                columns: Math.max(1, root.model.columns)
                columnSpacing: 8
                rowSpacing: 8
                readonly property real tileWidth: (tileFrame.width - (columns - 1) * columnSpacing) / columns

                Repeater {
                    id: tileRepeater
                    model: root.model.compactRows ? [] : root.model.rows
                    delegate: Rectangle {
                        id: tile
                        required property var modelData
                        required property int index
                        readonly property real titleNeeds: tileTitleWidth.advanceWidth
                        readonly property real titleRoom: tileTitle.width
                        objectName: "tile"
                        width: tiles.tileWidth
                        height: Math.max(50, tileContent.implicitHeight + 12)
                        radius: 13
                        color: root.env.surface
                        border.width: 1
                        border.color: root.faded(root.env.edge, 0.35)

                        RowLayout {
                            id: tileContent
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 4
                            anchors.topMargin: 6
                            anchors.bottomMargin: 6
                            spacing: 4

                            Item {
                                objectName: "tileMain"
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                implicitHeight: mainRow.implicitHeight
                                Accessible.role: tile.modelData.link ? Accessible.Link : Accessible.StaticText
                                Accessible.name: tile.modelData.accessibleLabel
                                Accessible.description: tile.modelData.accessibleHint

                                RowLayout {
                                    id: mainRow
                                    anchors.fill: parent
                                    spacing: 6
                                    Column {
                                        Layout.fillWidth: true
                                        Layout.minimumWidth: 0
                                        spacing: 1
                                        Item {
                                            width: port.implicitWidth
                                            height: port.implicitHeight
                                            TextGlowBehind {
                                                target: port
                                                radius: 4
                                                color: root.faded(root.env.glow, 0.55 * root.env.glowOpacity)
                                            }
                                            Text {
                                                id: port
                                                objectName: "rowPort"
                                                text: tile.modelData.portText
                                                textFormat: Text.PlainText
                                                font.family: root.env.monoFont
                                                font.pixelSize: 18
                                                font.bold: true
                                                color: root.env.accentText
                                            }
                                        }
                                        TextMetrics {
                                            id: tileTitleWidth
                                            text: tile.modelData.title
                                            font.family: root.env.uiFont
                                            font.pixelSize: 12
                                            font.weight: Font.DemiBold
                                        }
                                        Text {
                                            id: tileTitle
                                            objectName: "rowTitle"
                                            width: parent.width
                                            text: tile.modelData.title
                                            textFormat: Text.PlainText
                                            font.family: root.env.uiFont
                                            font.pixelSize: root.tileTitleSize
                                            font.weight: Font.DemiBold
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            color: root.env.text
                                        }
                                    }
                                    Text {
                                        objectName: "exposedMark"
                                        visible: tile.modelData.exposed
                                        text: root.model.networkGlyph
                                        textFormat: Text.PlainText
                                        font.family: root.env.symbolFont
                                        font.pixelSize: 12
                                        color: root.env.warning
                                    }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    enabled: tile.modelData.link
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: root.model.open(tile.index)
                                }
                            }

                            Item {
                                objectName: "copyButton"
                                implicitWidth: 24
                                implicitHeight: 30
                                Accessible.role: Accessible.Button
                                Accessible.name: tile.modelData.copyLabel
                                readonly property bool copied: tile.modelData.id === root.model.copiedRowId
                                Text {
                                    objectName: "copyGlyph"
                                    anchors.centerIn: parent
                                    // A check for a moment once the address is on the clipboard.
                                    text: parent.copied ? root.model.copiedGlyph : root.model.copyGlyph
                                    textFormat: Text.PlainText
                                    font.family: root.env.symbolFont
                                    font.pixelSize: 12
                                    color: parent.copied || copyArea.pressed ? root.env.accentText : root.env.textSecondary
                                }
                                MouseArea {
                                    id: copyArea
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: root.model.copy(tile.index)
                                }
                            }
                        }
                    }
                }
            }
        }

        // No rows: a symbol and a sentence in the middle of the space left.
        ColumnLayout {
            objectName: "emptyState"
            visible: root.model.emptyVisible
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 6

            Item { Layout.fillHeight: true }
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: emptySymbol.implicitWidth
                implicitHeight: emptySymbol.implicitHeight
                TextGlowBehind {
                    target: emptySymbol
                    radius: 6
                    color: root.faded(root.env.glow, 0.7 * root.env.glowOpacity)
                }
                Text {
                    id: emptySymbol
                    objectName: "emptySymbol"
                    text: root.model.emptyGlyph
                    textFormat: Text.PlainText
                    font.family: root.env.symbolFont
                    font.pixelSize: 22
                    color: root.env.accent
                }
            }
            Text {
                objectName: "emptyMessage"
                Layout.fillWidth: true
                text: root.model.emptyMessage
                textFormat: Text.PlainText
                font.family: root.env.uiFont
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: root.env.textSecondary
            }
            Item { Layout.fillHeight: true }
        }

        Item {
            visible: !root.model.emptyVisible
            Layout.fillHeight: true
        }

        Text {
            objectName: "footer"
            visible: root.model.footerVisible
            Layout.fillWidth: true
            text: root.model.footerText
            textFormat: Text.PlainText
            font.family: root.env.uiFont
            font.pixelSize: 11
            color: root.model.footerWarning ? root.env.warning : root.env.textSecondary
            // Two lines in the small size rather than losing the age.
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            maximumLineCount: 2
        }
    }

    // Why an address did not open, over the bottom of the widget for a while.
    Rectangle {
        objectName: "openFailure"
        visible: root.model.openFailure.length > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: root.model.padding / 2
        height: failureText.implicitHeight + 12
        radius: 10
        color: root.env.surface
        border.width: 1
        border.color: root.env.warning
        // Solid under its text: the rows beneath must not show through.
        Rectangle { anchors.fill: parent; anchors.margins: 1; radius: 9; color: root.env.bgBottom; z: -1 }
        Text {
            id: failureText
            objectName: "openFailureText"
            anchors.fill: parent
            anchors.margins: 6
            text: root.model.openFailure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font.family: root.env.uiFont
            font.pixelSize: 11
            color: root.env.warning
        }
    }
}
