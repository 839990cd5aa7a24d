// Row density, the floating panel's fade and reopening, and the theme.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0
import Lanternfig.SettingsWindow 1.0

SettingsPage {
    id: page
    required property AppearanceTabModel tab

    SettingsSection {
        objectName: "section-layout"
        env: page.env
        title: "Layout"
        RowLayout {
            width: parent.width
            Label { text: "Density"; textFormat: Text.PlainText; Layout.fillWidth: true }
            Row {
                spacing: 0
                Repeater {
                    model: page.tab.densityLabels
                    TextButton {
                        id: densityButton
                        required property string modelData
                        required property int index
                        objectName: "density-" + index
                        text: modelData
                        checkable: true
                        checked: page.tab.densityIndex === index
                        highlighted: checked
                        onClicked: {
                            page.tab.densityIndex = index
                            checked = Qt.binding(function() { return page.tab.densityIndex === densityButton.index })
                        }
                    }
                }
            }
        }
    }

    SettingsSection {
        objectName: "section-floating"
        env: page.env
        title: "Floating panel"
        SettingSwitch {
            objectName: "ghostEnabled"
            text: "Fade when the pointer is away"
            checked: page.tab.ghostEnabled
            onToggled: (on) => page.tab.ghostEnabled = on
        }
        Caption {
            objectName: "noFadeNote"
            env: page.env
            visible: page.tab.fadeNote.length > 0
            text: page.tab.fadeNote
        }
        RowLayout {
            objectName: "opacityRow"
            visible: page.tab.ghostEnabled
            width: parent.width
            Label { text: "Faded opacity"; textFormat: Text.PlainText }
            SettingsSlider {
                objectName: "ghostOpacity"
                Layout.fillWidth: true
                Accessible.name: "Faded opacity"
                from: page.tab.minGhostOpacity
                to: page.tab.maxGhostOpacity
                value: page.tab.ghostOpacity
                onMoved: page.tab.ghostOpacity = value
                onPressedChanged: if (!pressed) value = Qt.binding(function() { return page.tab.ghostOpacity })
            }
            Label {
                objectName: "opacityText"
                text: page.tab.opacityText
                textFormat: Text.PlainText
                font.family: page.env.monoFont
                color: page.env.solid(page.env.textSecondary)
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 40
            }
        }
        Caption {
            objectName: "fadeCaption"
            env: page.env
            visible: page.tab.ghostEnabled
            text: "The panel never fades while you are using it or while it is asking you something."
        }
        SettingSwitch {
            objectName: "reopenAtLaunch"
            text: "Reopen the floating panel at launch if it was open"
            checked: page.tab.reopenAtLaunch
            onToggled: (on) => page.tab.reopenAtLaunch = on
        }
    }

    SettingsSection {
        objectName: "section-theme"
        env: page.env
        title: "Theme"
        Grid {
            id: grid
            objectName: "swatches"
            width: parent.width
            // At least the 112 the tiles need; wide enough that every built-in name fits.
            readonly property int minimumCell: 140
            columns: Math.max(1, Math.floor((width + columnSpacing) / (minimumCell + columnSpacing)))
            columnSpacing: 10
            rowSpacing: 10
            readonly property real cell: (width - (columns - 1) * columnSpacing) / columns
            Repeater {
                model: page.tab.swatches
                ThemeSwatch {
                    required property var modelData
                    required property int index
                    objectName: "swatch-" + modelData.id
                    env: page.env
                    look: modelData
                    width: grid.cell
                    onClicked: page.tab.selectSwatch(index)
                }
            }
        }
        Column {
            width: parent.width
            topPadding: 4
            spacing: 4
            RowLayout {
                width: parent.width
                Label { text: "Custom colour"; textFormat: Text.PlainText; Layout.fillWidth: true }
                Rectangle {
                    objectName: "customCircle"
                    width: 14; height: 14; radius: 7
                    color: page.tab.customAccent
                }
            }
            RowLayout {
                width: parent.width
                Label { text: "Hue"; textFormat: Text.PlainText }
                SettingsSlider {
                    objectName: "hue"
                    Layout.fillWidth: true
                    Accessible.name: "Hue"
                    from: 0
                    to: 360
                    value: page.tab.customHue
                    onMoved: page.tab.customHue = value
                    onPressedChanged: if (!pressed) value = Qt.binding(function() { return page.tab.customHue })
                }
            }
            Caption {
                env: page.env
                text: "Pick any hue and every colour, including the app icon, is derived from it."
            }
        }
    }
}
