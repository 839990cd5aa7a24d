// Pairing a phone, the connection's state, the servers shared with paired
// phones and their open tunnels, and the paired phones. While the page is
// shown its model refreshes once a second.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0
import Lanternfig.SettingsWindow 1.0

SettingsPage {
    id: page
    required property PhoneTabModel tab

    readonly property color secondary: env.solid(env.textSecondary)
    readonly property real captionSize: Math.max(7, (Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 10) * 0.9) // qmllint disable type

    Binding {
        target: page.tab
        property: "visible"
        // Shown: the current tab of a window on screen (not minimized).
        value: page.visible && page.Window.window !== null && page.Window.window.visible
               && page.Window.window.visibility !== Window.Minimized
    }

    // While a code is shown, Return answers that the codes match.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: page.visible && page.tab.phase === "verify"
        onActivated: {
            for (const button of page.tab.pairingButtons) {
                if (button.isDefault) page.tab.act(button.action)
            }
        }
    }

    SettingsSection {
        objectName: "section-phone"
        env: page.env
        title: "Your phone"
        Label {
            width: parent.width
            text: page.tab.introduction
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: page.secondary
        }
        RowLayout {
            objectName: "statusLine"
            visible: page.tab.statusText.length > 0
            width: parent.width
            spacing: 8
            Label {
                text: page.env.glyph("alert")
                textFormat: Text.PlainText
                font.family: page.env.symbolFont
                font.pixelSize: 16
                color: statusText.color
                Layout.alignment: Qt.AlignTop
            }
            Label {
                id: statusText
                objectName: "statusText"
                Layout.fillWidth: true
                text: page.tab.statusText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: page.env.solid(page.env.warning)
            }
        }
    }

    PairingSection {
        objectName: "section-pairing"
        env: page.env
        tab: page.tab
    }

    PhoneDetails {
        objectName: "section-connection"
        env: page.env
        tab: page.tab
    }

    SettingsSection {
        objectName: "section-sharing"
        env: page.env
        title: "Share servers with your phone"
        Label {
            width: parent.width
            text: page.tab.sharingExplanation
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: page.secondary
        }
        Label {
            objectName: "noCandidates"
            visible: page.tab.candidates.length === 0
            width: parent.width
            text: page.tab.noCandidatesText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: page.secondary
        }
        Repeater {
            model: page.tab.candidates
            Item {
                id: candidate
                required property var modelData
                required property int index
                width: parent.width
                implicitHeight: Math.max(names.implicitHeight, share.implicitHeight)
                Column {
                    id: names
                    anchors.left: parent.left
                    anchors.right: share.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    Label {
                        width: parent.width
                        text: candidate.modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.weight: Font.Medium
                    }
                    Label {
                        width: parent.width
                        text: candidate.modelData.processName
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        color: page.secondary
                        font.pointSize: page.captionSize
                    }
                }
                Switch {
                    id: share
                    objectName: "share-" + candidate.index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: candidate.modelData.shared
                    Accessible.name: "Share " + candidate.modelData.title
                    onToggled: {
                        page.tab.setShared(candidate.index, checked)
                        checked = Qt.binding(function() { return candidate.modelData.shared })
                    }
                }
            }
        }
        Repeater {
            model: page.tab.tunnels
            Column {
                id: tunnel
                required property var modelData
                required property int index
                objectName: "tunnel-" + index
                width: parent.width
                spacing: 2
                RowLayout {
                    width: parent.width
                    spacing: 8
                    Label {
                        text: page.env.glyph("sync")
                        textFormat: Text.PlainText
                        font.family: page.env.symbolFont
                        font.pixelSize: 18
                        color: page.env.solid(page.env.accentText)
                    }
                    Label {
                        Layout.fillWidth: true
                        text: tunnel.modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.weight: Font.Medium
                    }
                    Label {
                        objectName: "tunnelCountdown-" + tunnel.index
                        text: page.tab.tunnelCountdowns[tunnel.index] || ""
                        textFormat: Text.PlainText
                        font.family: page.env.monoFont
                        color: page.secondary
                    }
                }
                Caption {
                    visible: text.length > 0
                    env: page.env
                    leftPadding: 26
                    text: tunnel.modelData.statsLine
                }
            }
        }
        TextButton {
            objectName: "stopSharing"
            visible: page.tab.tunnels.length > 0
            text: "Stop sharing now"
            palette.buttonText: page.env.killRest
            onClicked: page.tab.stopSharing()
        }
    }

    SettingsSection {
        objectName: "section-phones"
        env: page.env
        title: "Paired phones"
        Label {
            objectName: "noPhones"
            visible: page.tab.phones.length === 0
            text: "None yet."
            textFormat: Text.PlainText
            color: page.secondary
        }
        Repeater {
            model: page.tab.phones
            RowLayout {
                id: phone
                required property var modelData
                required property int index
                width: parent.width
                spacing: 10
                Label {
                    text: page.env.glyph(phone.modelData.active ? "phone" : "lock-open")
                    textFormat: Text.PlainText
                    font.family: page.env.symbolFont
                    font.pixelSize: 20
                    color: phone.modelData.active ? page.env.solid(page.env.accentText) : page.secondary
                }
                Column {
                    Layout.fillWidth: true
                    Label {
                        width: parent.width
                        text: phone.modelData.name
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.weight: Font.Medium
                    }
                    Label {
                        width: parent.width
                        text: phone.modelData.statusLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: page.secondary
                        font.pointSize: page.captionSize
                    }
                    Label {
                        objectName: "keyProblem-" + phone.index
                        visible: text.length > 0
                        width: parent.width
                        text: phone.modelData.keyProblem
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: page.env.solid(page.env.warning)
                        font.pointSize: page.captionSize
                    }
                }
                TextButton {
                    objectName: (phone.modelData.active ? "remove-" : "forget-") + phone.index
                    text: phone.modelData.active ? "Remove access\u2026" : "Forget"
                    palette.buttonText: phone.modelData.active ? page.env.killRest : page.env.solid(page.env.text)
                    onClicked: phone.modelData.active ? page.tab.askToRemove(phone.index) : page.tab.forget(phone.index)
                }
            }
        }
    }

    Dialog {
        id: removal
        objectName: "removalDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, parent ? parent.width - 40 : 420)
        modal: true
        visible: page.tab.removing
        onClosed: page.tab.cancelRemoval()
        header: Label {
            objectName: "removalTitle"
            text: page.tab.removalTitle
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.bold: true
            leftPadding: removal.leftPadding
            rightPadding: removal.rightPadding
            topPadding: removal.topPadding
            bottomPadding: 0
        }
        contentItem: Label {
            objectName: "removalMessage"
            text: page.tab.removalMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: Item {
            implicitHeight: answers.implicitHeight + removal.bottomPadding
            Row {
                id: answers
                anchors.right: parent.right
                anchors.rightMargin: removal.rightPadding
                spacing: 8
                TextButton {
                    objectName: "removalConfirm"
                    text: "Remove access"
                    palette.buttonText: page.env.killRest
                    onClicked: {
                        page.tab.confirmRemoval()
                        removal.close()
                    }
                }
                TextButton {
                    objectName: "removalCancel"
                    text: "Cancel"
                    onClicked: removal.reject()
                }
            }
        }
    }
}
