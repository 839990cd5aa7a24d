// What Lanternfig reads, and the switch that reveals full command lines.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0
import Lanternfig.SettingsWindow 1.0

SettingsPage {
    id: page
    required property SettingsWindowModel windowModel

    SettingsSection {
        objectName: "section-knows"
        env: page.env
        title: "What Lanternfig knows"
        Label {
            text: "Lanternfig reads which programs are listening on your computer and talks only to your own computer to identify them. There is no account, no analytics, and no server."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: parent.width
        }
    }

    SettingsSection {
        objectName: "section-commandLines"
        env: page.env
        title: "Command lines"
        SettingSwitch {
            objectName: "showCommandLines"
            text: "Show full command lines in the details view"
            checked: page.windowModel.showCommandLines
            onToggled: (on) => page.windowModel.showCommandLines = on
        }
        Caption {
            env: page.env
            text: "Command lines can contain passwords and tokens. They stay on this computer, are never synced to your phone, and are hidden unless you turn this on."
        }
    }
}
