// The Companion's status window. Everything it shows comes from the model;
// the only actions are the login switch, the install button and Quit.
// Texts that come from outside (activity lines, error messages) are plain text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Companion 1.0
import Lanternfig.Style 1.0

ApplicationWindow {
    id: root

    required property CompanionModel model

    readonly property ThemeEnvironment env: Style.environment(root)
    // The window's theme, drawn opaque: the Companion is a normal window.
    readonly property color accent: env.accent
    readonly property color glow: env.glow
    readonly property color tint: env.accentText
    readonly property color backgroundTop: env.solid(env.bgTop)
    readonly property color backgroundBottom: env.solid(env.bgBottom)
    readonly property color panel: env.solid(env.panelTop)
    readonly property color edge: env.edge
    readonly property color textColor: env.solid(env.text)
    readonly property color secondaryColor: env.solid(env.textSecondary)
    readonly property color success: env.solid(env.success)
    readonly property color warning: env.solid(env.warning)
    readonly property color failure: env.solid(env.killRest)
    readonly property string symbolFont: env.symbolFont
    readonly property real baseSize: Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 10 // qmllint disable type
    readonly property int margin: 20

    // As tall as its content, up to what the screen has room for; beyond
    // that the content scrolls.
    readonly property int contentHeight: Math.ceil(content.implicitHeight + 2 * margin)
    readonly property int roomOnScreen: Math.max(240, Screen.desktopAvailableHeight > 0
                                                      ? Screen.desktopAvailableHeight - 48 : contentHeight)
    readonly property int fittedHeight: Math.min(contentHeight, roomOnScreen)

    title: "Lanternfig Companion"
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowMinimizeButtonHint
    width: 460
    minimumWidth: width
    maximumWidth: width
    Component.onCompleted: fit()
    onFittedHeightChanged: fit()
    // The window manager holds a window to its size limits, so the limits
    // move before the size does; limits bound to the window's own height
    // would keep a growing window at its old height and cut the footer off.
    function fit() {
        if (fittedHeight > maximumHeight) {
            maximumHeight = fittedHeight
            minimumHeight = fittedHeight
        } else {
            minimumHeight = fittedHeight
            maximumHeight = fittedHeight
        }
        height = fittedHeight
    }

    palette.window: backgroundTop
    palette.windowText: textColor
    palette.text: textColor
    palette.base: panel
    palette.alternateBase: panel
    palette.button: panel
    palette.buttonText: tint
    palette.highlight: tint
    palette.highlightedText: backgroundBottom
    palette.placeholderText: secondaryColor
    palette.light: Qt.lighter(panel, 1.6)
    palette.midlight: Qt.lighter(panel, 1.3)
    palette.mid: edge
    palette.dark: backgroundBottom
    palette.shadow: "black"

    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0; color: root.backgroundTop }
            GradientStop { position: 1; color: root.backgroundBottom }
        }
    }

    component Box: GroupBox {
        id: box
        Layout.fillWidth: true
        padding: 12
        topPadding: title.length > 0 ? implicitLabelHeight + 10 : 12
        background: Rectangle {
            y: box.topPadding - box.bottomPadding
            width: box.width
            height: box.height - y
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.04)
            border.color: root.edge
        }
        label: Label {
            x: 4
            text: box.title
            textFormat: Text.PlainText
            color: root.secondaryColor
            font.pointSize: root.baseSize * 0.9
            font.bold: true
        }
    }

    component Caption: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.secondaryColor
        font.pointSize: root.baseSize * 0.9
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: root.contentHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: content
            objectName: "content"
            x: root.margin
            y: root.margin
            width: root.width - 2 * root.margin
            spacing: 14

            RowLayout {
                spacing: 12

                MushroomMark {
                    objectName: "productGlyph"
                    env: root.env
                    size: 34
                    glowRadius: 6
                }

                ColumnLayout {
                    spacing: 2
                    Label {
                        text: "Lanternfig Companion"
                        textFormat: Text.PlainText
                        color: root.textColor
                        font.pointSize: root.baseSize * 1.35
                        font.bold: true
                    }
                    RowLayout {
                        spacing: 5
                        Label {
                            objectName: "statusSymbol"
                            textFormat: Text.PlainText
                            font.family: root.symbolFont
                            font.pointSize: root.baseSize * 1.1
                            text: root.env.glyph(root.model.state === CompanionModel.Running ? "check-circle"
                                : root.model.state === CompanionModel.Failed ? "alert" : "hourglass")
                            color: statusText.color
                        }
                        Label {
                            id: statusText
                            objectName: "statusText"
                            Layout.fillWidth: true
                            text: root.model.statusText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pointSize: root.baseSize
                            color: root.model.state === CompanionModel.Running ? root.success
                                 : root.model.state === CompanionModel.Failed ? root.warning : root.secondaryColor
                        }
                    }
                }
            }

            Label {
                objectName: "explanation"
                Layout.fillWidth: true
                text: "This small helper lets Lanternfig stop servers for you. It checks who is asking, and Lanternfig checks that each server stayed stopped."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: root.secondaryColor
                font.pointSize: root.baseSize
            }

            Box {
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8
                    Switch {
                        id: loginSwitch
                        objectName: "loginSwitch"
                        Layout.fillWidth: true
                        leftPadding: 0
                        text: "Start the Companion when I log in"
                        palette.windowText: root.textColor
                        checked: root.model.launchAtLogin
                        // The switch shows what the login item really is, also
                        // after a change that failed.
                        onToggled: {
                            root.model.setLaunchAtLogin(checked)
                            checked = Qt.binding(() => root.model.launchAtLogin)
                        }
                    }
                    Caption {
                        objectName: "loginError"
                        visible: root.model.loginError.length > 0
                        text: root.model.loginError
                        color: root.failure
                    }
                    Caption {
                        objectName: "loginNote"
                        text: "It answers only Lanternfig's own programs running as you, and never stops a process of another user or of the system."
                    }
                }
            }

            Box {
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: "Command-line tool"
                            textFormat: Text.PlainText
                            color: root.textColor
                            font.pointSize: root.baseSize
                            font.bold: true
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            id: installButton
                            objectName: "installButton"
                            // Once the command is in place there is nothing to install.
                            enabled: !root.model.cliInstalled
                            onClicked: root.model.installCommandLineTool()
                            contentItem: Row {
                                Label {
                                    objectName: "installLabel"
                                    text: root.model.cliInstalled ? "Installed" : "Install "
                                    textFormat: Text.PlainText
                                    color: root.tint
                                }
                                Label {
                                    visible: !root.model.cliInstalled
                                    text: "lanternfig"
                                    textFormat: Text.PlainText
                                    font.family: "monospace"
                                    color: root.tint
                                }
                            }
                        }
                    }
                    Caption {
                        objectName: "cliCaption"
                        text: root.model.cliCaption
                    }
                }
            }

            Box {
                objectName: "recentBox"
                title: "Recent activity"
                visible: root.model.recent.length > 0
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 3
                    Repeater {
                        model: root.model.recent
                        Label {
                            objectName: "recentLine"
                            required property string modelData
                            Layout.fillWidth: true
                            text: modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: root.secondaryColor
                            font.family: "monospace"
                            font.pointSize: root.baseSize * 0.85
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "counters"
                    text: root.model.countersText
                    textFormat: Text.PlainText
                    color: root.secondaryColor
                    font.pointSize: root.baseSize * 0.9
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "quitButton"
                    text: "Quit Companion"
                    onClicked: Qt.quit()
                }
            }
        }
    }
}
