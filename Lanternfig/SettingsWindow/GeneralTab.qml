// Sort order and filters, the polling interval, launching at login, and the
// hidden ports and processes.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0
import Lanternfig.SettingsWindow 1.0

SettingsPage {
    id: page
    required property GeneralTabModel tab

    SettingsSection {
        objectName: "section-servers"
        env: page.env
        title: "Servers"
        RowLayout {
            width: parent.width
            Label { text: "Sort by"; textFormat: Text.PlainText; Layout.fillWidth: true }
            ComboBox {
                id: sort
                objectName: "sortBy"
                Accessible.name: "Sort by"
                implicitWidth: 200
                model: page.tab.sortLabels
                currentIndex: page.tab.sortIndex
                onActivated: (index) => {
                    page.tab.sortIndex = index
                    currentIndex = Qt.binding(function() { return page.tab.sortIndex })
                }
            }
        }
        SettingSwitch {
            objectName: "showNonWeb"
            text: "Show non-web listeners (databases and other TCP services)"
            checked: page.tab.showNonWeb
            onToggled: (on) => page.tab.showNonWeb = on
        }
        SettingSwitch {
            objectName: "showDesktopApps"
            text: "Show servers started by desktop apps (editors, chat apps)"
            checked: page.tab.showDesktopApps
            onToggled: (on) => page.tab.showDesktopApps = on
        }
    }

    SettingsSection {
        objectName: "section-scanning"
        env: page.env
        title: "Scanning"
        RowLayout {
            width: parent.width
            Label { text: "Check every"; textFormat: Text.PlainText; Layout.fillWidth: true }
            Label {
                objectName: "intervalText"
                text: page.tab.intervalText
                textFormat: Text.PlainText
                // The text font: its digits are of equal width, and its space
                // is not a whole character cell as a fixed-pitch font's is.
                color: page.env.solid(page.env.textSecondary)
            }
        }
        SettingsSlider {
            id: interval
            objectName: "interval"
            width: parent.width
            Accessible.name: "Polling interval"
            from: 1
            to: 30
            stepSize: 1
            snapMode: Slider.SnapAlways
            value: page.tab.pollInterval
            onMoved: page.tab.pollInterval = value
            onPressedChanged: if (!pressed) value = Qt.binding(function() { return page.tab.pollInterval })
        }
        Caption {
            env: page.env
            text: "Shorter is more up to date; longer is gentler on battery. Lanternfig slows down by itself in power saver mode."
        }
    }

    SettingsSection {
        objectName: "section-startup"
        env: page.env
        title: "Startup"
        SettingSwitch {
            objectName: "launchAtLogin"
            text: "Open Lanternfig at login"
            checked: page.tab.launchAtLogin
            onToggled: (on) => page.tab.setLaunchAtLogin(on)
        }
        Label {
            objectName: "loginError"
            visible: page.tab.loginError.length > 0
            text: page.tab.loginError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: parent.width
            color: page.env.killRest
            font.pointSize: Math.max(7, (Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 10) * 0.9) // qmllint disable type
        }
    }

    SettingsSection {
        objectName: "section-hidden"
        env: page.env
        title: "Hidden"
        visible: page.tab.hiddenRows.length > 0
        Repeater {
            model: page.tab.hiddenRows
            ButtonRow {
                required property var modelData
                required property int index
                text: modelData.text
                buttonText: "Show"
                buttonName: "unhide-" + index
                onClicked: page.tab.unhide(index)
            }
        }
        TextButton {
            objectName: "showAllHidden"
            text: "Show all hidden"
            onClicked: page.tab.showAllHidden()
        }
    }
}
