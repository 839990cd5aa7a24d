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
        visible: page.tab.hidden.count > 0
        // A short list shows whole; a long one scrolls inside a box of a few
        // rows, and only the rows in view exist, however many are hidden.
        // The keyboard meets it as one list: Tab stops on it, the arrows
        // and Page Up/Down, Home and End pick a row, Space or Enter shows it.
        ListView {
            id: hiddenList
            objectName: "hiddenList"
            readonly property real tallest: 300
            width: parent.width
            height: Math.min(contentHeight, tallest)
            clip: true
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            model: page.tab.hidden
            activeFocusOnTab: true
            keyNavigationEnabled: true
            currentIndex: 0
            Accessible.role: Accessible.List
            Accessible.name: "Hidden ports and processes"
            // Room for the focus frame around the first and the last row.
            topMargin: 4
            bottomMargin: 4
            // The current row and its focus frame in view; once more when the
            // row is made, as a row far away is placed by an estimate of the
            // rows' height until it exists.
            function reveal() {
                positionViewAtIndex(currentIndex, ListView.Contain)
                if (!currentItem) return
                const top = currentItem.y - topMargin
                const bottom = currentItem.y + currentItem.height + bottomMargin
                if (top < contentY) contentY = top
                else if (bottom > contentY + height) contentY = bottom - height
            }
            onCurrentIndexChanged: {
                reveal()
                revealAgain.restart()
            }
            Timer {
                id: revealAgain
                interval: 0
                onTriggered: hiddenList.reveal()
            }
            Keys.onSpacePressed: page.tab.unhide(currentIndex)
            Keys.onReturnPressed: page.tab.unhide(currentIndex)
            Keys.onEnterPressed: page.tab.unhide(currentIndex)
            Keys.onPressed: (event) => {
                const screenful = Math.max(1, Math.floor(height / 40))
                let step = 0
                switch (event.key) {
                case Qt.Key_Home: step = -count; break
                case Qt.Key_End: step = count; break
                case Qt.Key_PageUp: step = -screenful; break
                case Qt.Key_PageDown: step = screenful; break
                default: return
                }
                currentIndex = Math.max(0, Math.min(count - 1, currentIndex + step))
                event.accepted = true
            }
            ScrollBar.vertical: ScrollBar {
                id: hiddenBar
                policy: hiddenList.contentHeight > hiddenList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            delegate: ButtonRow {
                id: hiddenRow
                required property int index
                required property var model
                // The current row holds the keyboard for the list.
                Accessible.role: Accessible.ListItem
                Accessible.name: model.text
                Accessible.selected: ListView.isCurrentItem
                x: 6
                width: hiddenList.width - 12 - (hiddenBar.visible ? hiddenBar.width : 0)
                // The window rings controls; a row of the list is none.
                FocusRing {
                    env: page.env
                    control: hiddenRow.activeFocus ? hiddenRow : null
                    inset: -4
                }
                text: model.text
                buttonText: "Show"
                buttonName: "unhide-" + index
                // The list is the one stop of the keyboard, not each button.
                buttonFocusPolicy: Qt.NoFocus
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
