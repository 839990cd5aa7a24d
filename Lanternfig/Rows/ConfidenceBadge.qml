// How sure the identification is ("inferred 87%", "guess"): a small
// outlined capsule; nothing at all when the server is known for certain.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0

Rectangle {
    id: badge
    required property ServerRow row
    property ThemeEnvironment env: Style.environment(Window.window)
    readonly property var look: { env.revision; return row.badgeLook(env) }
    visible: row.confidenceBadge.length > 0
    implicitWidth: visible ? label.implicitWidth + 10 : 0
    implicitHeight: visible ? label.implicitHeight + 3 : 0
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: look.confidenceBorder

    Text {
        id: label
        objectName: "confidenceText"
        anchors.centerIn: parent
        text: badge.row.confidenceBadge
        textFormat: Text.PlainText
        maximumLineCount: 1
        font.family: badge.env.uiFont
        font.pixelSize: 9
        font.weight: Font.Medium
        color: badge.look.confidenceText
    }
}
