// Which events notify, and whether the desktop shows Lanternfig's
// notifications at all.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0
import Lanternfig.SettingsWindow 1.0

SettingsPage {
    id: page
    required property NotificationsTabModel tab

    SettingsSection {
        objectName: "section-events"
        env: page.env
        title: "Tell me when\u2026"
        SettingSwitch {
            objectName: "newServer"
            text: "A new server starts"
            checked: page.tab.newServer
            onToggled: (on) => page.tab.newServer = on
        }
        SettingSwitch {
            objectName: "disappeared"
            text: "A server stops or crashes"
            checked: page.tab.disappeared
            onToggled: (on) => page.tab.disappeared = on
        }
        SettingSwitch {
            objectName: "respawned"
            text: "A server I stopped comes back"
            checked: page.tab.respawned
            onToggled: (on) => page.tab.respawned = on
        }
        SettingSwitch {
            objectName: "remoteKill"
            text: "A server is stopped from my phone"
            checked: page.tab.remoteKill
            onToggled: (on) => page.tab.remoteKill = on
        }
        Caption {
            env: page.env
            text: "Bursts are grouped into one notification, and a server that keeps restarting is limited to one every 30 seconds."
        }
    }

    SettingsSection {
        objectName: "section-permission"
        env: page.env
        title: "Permission"
        RowLayout {
            visible: page.tab.permissionText.length > 0
            width: parent.width
            spacing: 8
            Label {
                text: page.env.glyph(page.tab.permissionGlyph)
                textFormat: Text.PlainText
                font.family: page.env.symbolFont
                font.pixelSize: 16
                color: permissionText.color
            }
            Label {
                id: permissionText
                objectName: "permissionText"
                text: page.tab.permissionText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                color: page.tab.permissionAllowed ? page.env.solid(page.env.textSecondary) : page.env.solid(page.env.text)
            }
        }
        TextButton {
            objectName: "permissionButton"
            visible: page.tab.permissionButton.length > 0
            text: page.tab.permissionButton
            onClicked: page.tab.activatePermission()
        }
    }
}
