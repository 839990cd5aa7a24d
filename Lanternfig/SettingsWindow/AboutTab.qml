// The product mark, name and version.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0
import Lanternfig.SettingsWindow 1.0

Item {
    id: page
    required property SettingsWindowModel windowModel
    required property ThemeEnvironment env

    Column {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 24
        spacing: 10
        MushroomMark {
            anchors.horizontalCenter: parent.horizontalCenter
            env: page.env
            size: 54
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Lanternfig"
            textFormat: Text.PlainText
            font.bold: true
            font.pointSize: (Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 10) * 1.6 // qmllint disable type
        }
        Label {
            objectName: "versionText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.windowModel.versionText
            textFormat: Text.PlainText
            color: page.env.solid(page.env.textSecondary)
        }
    }
}
