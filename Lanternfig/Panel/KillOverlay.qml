// The stop card of the panel's own stop flow, at the bottom of the panel:
// every text, symbol, colour role and button comes from the overlay model.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Panel 1.0

Item {
    id: root
    property ThemeEnvironment env: Style.environment(Window.window)
    required property KillOverlayModel overlay
    readonly property color toneColor: overlay.tone === "" ? env.text : env[overlay.tone]
    readonly property bool showing: overlay !== null && overlay.shown
    readonly property bool inSight: Window.window !== null && Window.window.visible
    // As tall as the card, whose height follows each change of phase, for
    // as long as any of it shows (also while it fades away): the panel
    // keeps that much room for it at the bottom.
    implicitHeight: visible ? card.height : 0
    // It comes by fading in while it moves up, and leaves the same way
    // back; with reduced motion it only fades.
    visible: showing || opacity > 0
    opacity: showing ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: root.overlay.motion.cardFade } }
    transform: Translate {
        y: root.showing || root.env.reduceMotion ? 0 : root.overlay.motion.cardDrop
        Behavior on y {
            enabled: !root.env.reduceMotion
            SpringAnimation { spring: root.overlay.motion.cardSpring; damping: root.overlay.motion.cardDamping }
        }
    }
    Accessible.role: Accessible.Grouping
    Accessible.name: overlay.title !== "" ? overlay.title : overlay.progress

    // The card takes the pointer while it shows: nothing under it is clicked through.
    MouseArea { anchors.fill: card; enabled: root.showing; acceptedButtons: Qt.AllButtons; hoverEnabled: true }

    // The card's shadow, a little below it.
    Halo {
        x: card.x
        y: card.y + 4
        width: card.width
        height: card.height
        boxRadius: card.radius
        spread: 14
        color: Qt.rgba(0, 0, 0, 0.4)
    }
    Rectangle {
        id: card
        objectName: "killCard"
        width: root.width
        implicitHeight: column.implicitHeight + 24
        height: implicitHeight
        Behavior on height {
            // A card that arrives takes its height at once (it fades in); one
            // that shows moves to the height of its next phase.
            enabled: root.showing && root.opacity === 1 && root.inSight && !root.env.reduceMotion
            NumberAnimation { id: phaseMove; duration: root.overlay.motion.cardPhase; easing.type: Easing.OutCubic }
        }
        // Nothing of the card is drawn outside it: not its next phase's
        // lines while its height moves, nor the burst of a stopped server.
        clip: true
        radius: 14
        color: root.env.panelTop
        border.width: 1
        border.color: root.env.at("kill", 0.55)

        // Positioned by the column; every line a whole number of pixels high.
        Column {
            id: column
            x: 12
            y: 12
            width: card.width - 24
            spacing: 8

            Item {
                objectName: "killProgress"
                visible: root.overlay.progress !== ""
                width: column.width
                height: Math.ceil(Math.max(progressGlyph.height, progressText.implicitHeight))
                // The indeterminate progress: a turning symbol, still with reduced motion.
                Glyph {
                    id: progressGlyph
                    y: Math.round((parent.height - height) / 2)
                    env: root.env
                    name: "refresh"
                    size: 14
                    color: root.env.textSecondary
                    RotationAnimator on rotation {
                        running: root.showing && root.inSight && root.overlay.progress !== "" && !root.env.reduceMotion
                        from: 0; to: 360; duration: root.overlay.motion.cardTurn; loops: Animation.Infinite
                    }
                }
                Text {
                    id: progressText
                    objectName: "killProgressText"
                    x: Math.ceil(progressGlyph.width) + 8
                    y: Math.round((parent.height - height) / 2)
                    width: Math.max(0, parent.width - x)
                    text: root.overlay.progress
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: root.env.uiFont
                    font.pixelSize: 12
                    color: root.env.text
                }
            }
            Item {
                objectName: "killHeader"
                visible: root.overlay.title !== ""
                width: column.width
                height: Math.ceil(Math.max(killGlyph.height, killTitle.implicitHeight))
                // At the top: a long title wraps under it, and the glyph stays by its first line.
                Glyph { id: killGlyph; objectName: "killGlyph"; env: root.env; name: root.overlay.glyph; size: 14; color: root.toneColor }
                Text {
                    id: killTitle
                    objectName: "killTitle"
                    x: Math.ceil(killGlyph.width) + 6
                    y: Math.round((parent.height - height) / 2)
                    width: Math.max(0, parent.width - x)
                    text: root.overlay.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: root.env.uiFont
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: root.env.text
                }
            }
            Text {
                objectName: "killDetail"
                width: column.width
                height: Math.ceil(implicitHeight)
                visible: text !== ""
                text: root.overlay.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: root.env.uiFont
                font.pixelSize: 11
                color: root.env.textSecondary
            }
            Repeater {
                model: root.overlay.warnings
                Item {
                    objectName: "killWarning" + index
                    required property string modelData
                    required property int index
                    width: column.width
                    height: Math.ceil(Math.max(warningGlyph.height, warningText.implicitHeight))
                    Glyph { id: warningGlyph; env: root.env; name: "alert"; size: 12; color: root.env.warning }
                    Text {
                        id: warningText
                        x: Math.ceil(warningGlyph.width) + 5
                        y: Math.round((parent.height - height) / 2)
                        width: Math.max(0, parent.width - x)
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: root.env.uiFont
                        font.pixelSize: 11
                        color: root.env.warning
                    }
                }
            }
            Repeater {
                model: root.overlay.bodies
                Text {
                    id: bodyText
                    objectName: "killBody" + index
                    required property string modelData
                    required property int index
                    width: column.width
                    height: Math.ceil(implicitHeight)
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: root.env.uiFont
                    font.pixelSize: 11
                    color: root.env.textSecondary

                    // Made only where it bursts: a burst plays as it is made.
                    // Its fan flies up to 46 left and right of this point and
                    // 40 above it: from the foot of the port line, that far
                    // in, it stays inside the card.
                    Loader {
                        objectName: "sporeBurst"
                        active: root.overlay.burst && index === 0 && root.env.sporeBurst
                        x: 44
                        y: bodyText.height
                        sourceComponent: SporeBurst { env: root.env }
                    }
                }
            }
            Item {
                objectName: "killButtons"
                visible: root.overlay.buttons.length > 0
                width: column.width
                height: Math.ceil(buttonRow.implicitHeight)
                Row {
                    id: buttonRow
                    spacing: 8
                    Repeater {
                        model: root.overlay.buttons
                        Loader {
                            required property var modelData
                            required property int index
                            y: Math.round((buttonRow.height - height) / 2)
                            width: Math.ceil(implicitWidth)
                            height: Math.ceil(implicitHeight)
                            sourceComponent: modelData.look === "kill" ? killButton
                                           : modelData.look === "plain" ? plainButton : pillButton
                            Component {
                                id: killButton
                                KillButton {
                                    objectName: "killButton" + index
                                    env: root.env
                                    text: modelData.label
                                    glyph: modelData.glyph
                                    onClicked: root.overlay.press(index)
                                }
                            }
                            Component {
                                id: plainButton
                                LinkButton {
                                    objectName: "killButton" + index
                                    env: root.env
                                    text: modelData.label
                                    linkColor: root.env.textSecondary
                                    onClicked: root.overlay.press(index)
                                }
                            }
                            Component {
                                id: pillButton
                                PillButton {
                                    objectName: "killButton" + index
                                    env: root.env
                                    text: modelData.label
                                    onClicked: root.overlay.press(index)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
