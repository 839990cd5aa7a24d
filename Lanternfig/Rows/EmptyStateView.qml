// What the list shows when no server is listening: the mark, a line that
// says so, how to start one, and a way to see what the settings hide.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0

Item {
    id: root
    property ThemeEnvironment env: Style.environment(Window.window)
    property int hiddenCount: 0
    // The height it may take. Short of room it leaves out the mark and most
    // of its margins, so its words still show in a small floating panel.
    property real room: Infinity
    readonly property bool tight: mark.implicitHeight + column.spacing + column.implicitHeight + 56 > room
    readonly property real margin: tight ? 8 : 28
    signal showHidden()
    implicitWidth: 320
    implicitHeight: column.implicitHeight + (tight ? 0 : mark.implicitHeight + column.spacing) + 2 * margin

    EmptyStateModel { id: texts; hiddenCount: root.hiddenCount }

    MushroomMark {
        id: mark
        objectName: "emptyMark"
        visible: !root.tight
        x: Math.round((root.width - width) / 2)
        y: root.margin
        env: root.env
        size: 46
        opacity: 0.9
    }
    // The words, under the mark when it shows.
    Column {
        id: column
        x: 28
        y: root.margin + (root.tight ? 0 : mark.implicitHeight + spacing)
        width: root.width - 56
        spacing: 8

        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: texts.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: root.env.uiFont
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: root.env.text
        }
        Text {
            objectName: "emptyMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: texts.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: root.env.uiFont
            font.pixelSize: 11
            color: root.env.textSecondary
        }
        Item {
            visible: texts.showsHiddenButton
            width: parent.width
            height: hiddenButton.implicitHeight + 2
            LinkButton {
                id: hiddenButton
                objectName: "showHiddenButton"
                y: 2
                anchors.horizontalCenter: parent.horizontalCenter
                env: root.env
                text: texts.hiddenButtonText
                onClicked: root.showHidden()
            }
        }
    }
}
