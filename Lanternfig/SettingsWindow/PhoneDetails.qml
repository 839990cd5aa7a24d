// The state of the local-network connection: a warning when the system
// blocks it, and the transport's last log lines behind "Details".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0
import Lanternfig.SettingsWindow 1.0

SettingsSection {
    id: section
    required property PhoneTabModel tab
    property bool open: false
    title: "Connection"

    RowLayout {
        objectName: "networkDenied"
        visible: section.tab.networkDenied
        width: parent.width
        spacing: 8
        Label {
            text: section.env.glyph("alert")
            textFormat: Text.PlainText
            font.family: section.env.symbolFont
            font.pixelSize: 16
            color: deniedText.color
        }
        Label {
            id: deniedText
            Layout.fillWidth: true
            text: section.tab.networkDeniedText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: section.env.solid(section.env.warning)
        }
    }

    AbstractButton {
        id: disclosure
        objectName: "detailsToggle"
        width: parent.width
        implicitHeight: contentItem.implicitHeight
        Accessible.name: "Details"
        onClicked: section.open = !section.open
        contentItem: Row {
            spacing: 6
            Label {
                text: section.env.glyph(section.open ? "chevron-down" : "chevron-right")
                textFormat: Text.PlainText
                font.family: section.env.symbolFont
                font.pixelSize: 16
                color: section.env.solid(section.env.accentText)
            }
            Label {
                text: "Details"
                textFormat: Text.PlainText
                font.underline: disclosure.visualFocus
            }
        }
    }

    Column {
        objectName: "detailLines"
        visible: section.open
        width: parent.width
        spacing: 3
        Label {
            visible: text.length > 0
            width: parent.width
            text: section.tab.detailPlaceholder
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: section.env.solid(section.env.textSecondary)
        }
        Repeater {
            model: section.tab.detailLines
            TextEdit {
                required property string modelData
                width: parent.width
                text: modelData
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: section.env.monoFont
                font.pointSize: Math.max(7, (Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 10) * 0.85) // qmllint disable type
                color: section.env.solid(section.env.textSecondary)
                selectionColor: section.env.solid(section.env.accentText)
                selectedTextColor: section.env.solid(section.env.bgBottom)
            }
        }
    }
}
