// Marks a server reachable from other devices: radio waves, and the word
// "network" unless `iconOnly`. Nothing at all for a loopback server.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0

Rectangle {
    id: badge
    required property ServerRow row
    property bool iconOnly: false
    property ThemeEnvironment env: Style.environment(Window.window)
    readonly property var look: { env.revision; return row.badgeLook(env) }
    visible: row.exposed
    implicitWidth: visible ? content.implicitWidth + 10 : 0
    implicitHeight: visible ? content.implicitHeight + 3 : 0
    radius: height / 2
    color: look.exposureFill
    Accessible.role: Accessible.StaticText
    Accessible.name: row.exposureHelp

    HoverHandler { id: hover }
    HelpTip { env: badge.env; text: row.exposureHelp; shown: hover.hovered }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 3
        Glyph {
            env: badge.env
            name: "radiowaves"
            size: 10
            color: badge.look.exposureText
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "exposureWord"
            visible: !badge.iconOnly
            anchors.verticalCenter: parent.verticalCenter
            text: badge.row.exposureText
            textFormat: Text.PlainText
            font.family: badge.env.uiFont
            font.pixelSize: 9
            font.weight: Font.Medium
            color: badge.look.exposureText
        }
    }
}
