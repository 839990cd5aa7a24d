// Adding a phone: what to do next at each step of the pairing, the code to
// compare in large type, and the step's buttons.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0
import Lanternfig.SettingsWindow 1.0

SettingsSection {
    id: section
    required property PhoneTabModel tab
    title: "Add a phone"

    readonly property color toneColor: {
        switch (tab.pairingTone) {
        case "success": return env.solid(env.success)
        case "warning": return env.solid(env.warning)
        case "secondary": return env.solid(env.textSecondary)
        default: return env.solid(env.text)
        }
    }
    readonly property bool hasCode: tab.code.length > 0
    readonly property real captionSize: Math.max(7, (Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 10) * 0.9) // qmllint disable type

    // The headline above the code (verify).
    Label {
        objectName: "pairingHeadline"
        visible: section.tab.phase === "verify"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: visible ? section.tab.pairingText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.bold: true
        font.pointSize: section.captionSize / 0.9 * 1.1
    }

    // A warning about the device that answered (a namesake of a paired phone).
    Label {
        objectName: "pairingNotice"
        visible: text.length > 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: section.tab.pairingNotice
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: section.env.solid(section.env.warning)
    }

    Label {
        objectName: "pairingCode"
        visible: section.hasCode
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: section.tab.code
        textFormat: Text.PlainText
        font.family: section.env.monoFont
        font.pixelSize: 40
        font.bold: true
        color: section.env.solid(section.env.accentText)
        Accessible.name: section.tab.spokenCode
    }

    // The step's line: with a spinner while waiting, an icon once finished.
    RowLayout {
        objectName: "pairingLine"
        visible: section.tab.phase !== "verify" && section.tab.pairingText.length > 0
        width: parent.width
        spacing: 8
        BusyIndicator {
            visible: section.tab.pairingTone === "busy"
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        Label {
            visible: section.tab.pairingGlyph.length > 0
            text: section.env.glyph(section.tab.pairingGlyph)
            textFormat: Text.PlainText
            font.family: section.env.symbolFont
            font.pixelSize: 18
            color: section.toneColor
        }
        Label {
            objectName: "pairingText"
            Layout.fillWidth: true
            text: parent.visible ? section.tab.pairingText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: section.hasCode ? Text.AlignHCenter : Text.AlignLeft
            color: section.toneColor
        }
    }

    Caption {
        objectName: "pairingCaption"
        visible: text.length > 0
        env: section.env
        horizontalAlignment: section.hasCode ? Text.AlignHCenter : Text.AlignLeft
        text: section.tab.pairingCaption
    }

    Caption {
        objectName: "pairingCountdown"
        visible: text.length > 0
        env: section.env
        horizontalAlignment: section.hasCode ? Text.AlignHCenter : Text.AlignLeft
        text: section.tab.pairingCountdown
    }

    Row {
        x: section.hasCode ? (parent.width - width) / 2 : 0
        spacing: 8
        Repeater {
            model: section.tab.pairingButtons
            TextButton {
                required property var modelData
                objectName: "pairing-" + modelData.action
                text: modelData.label
                font.bold: modelData.isDefault
                palette.buttonText: modelData.destructive ? section.env.killRest
                                    : modelData.isDefault ? section.env.solid(section.env.accentText)
                                    : section.env.solid(section.env.text)
                onClicked: section.tab.act(modelData.action)
            }
        }
    }
}
