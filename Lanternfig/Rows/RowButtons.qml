// The row's buttons, always visible: Open (web servers only), Copy, and Stop
// while stopping is offered; while the Companion says it cannot serve, a
// muted Stop in its place says why. Never compressed by the row.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0

Row {
    id: buttons
    required property ServerRow row
    property ThemeEnvironment env: Style.environment(Window.window)
    spacing: 5

    PillButton {
        objectName: "openButton"
        env: buttons.env
        visible: buttons.row.canOpen
        anchors.verticalCenter: parent.verticalCenter
        text: "Open"
        // Not while the row says why the address did not open: the tip
        // would stand just where that sentence is.
        HelpTip { env: buttons.env; text: buttons.row.openHelp; shown: parent.hovered && buttons.row.openFailure.length === 0 }
        onClicked: buttons.row.open()
    }
    PillButton {
        id: copyButton
        objectName: "copyButton"
        env: buttons.env
        anchors.verticalCenter: parent.verticalCenter
        text: buttons.row.copyLabel
        // As wide as its longer label, so the confirmation moves nothing.
        implicitWidth: Math.max(implicitContentWidth, copiedWidth.advanceWidth) + leftPadding + rightPadding
        TextMetrics { id: copiedWidth; font: copyButton.font; text: "Copied" }
        HelpTip { env: buttons.env; text: buttons.row.copyHelp; shown: parent.hovered }
        onClicked: buttons.row.copy()
    }
    KillButton {
        objectName: "stopButton"
        env: buttons.env
        visible: buttons.row.canStop
        anchors.verticalCenter: parent.verticalCenter
        glyph: "power"
        text: "Stop"
        HelpTip { env: buttons.env; text: buttons.row.stopHelp; shown: parent.hovered }
        onClicked: buttons.row.stop()
    }
    // Pressed, it asks for a stop all the same: the stop card says why again,
    // or, with the Companion back by then, asks to stop.
    PillButton {
        objectName: "stopUnavailableButton"
        env: buttons.env
        visible: !buttons.row.canStop && buttons.row.stopUnavailable.length > 0
        anchors.verticalCenter: parent.verticalCenter
        opacity: 0.6
        text: "Stop"
        Accessible.description: buttons.row.stopUnavailable
        HelpTip { env: buttons.env; text: buttons.row.stopUnavailable; shown: parent.hovered }
        onClicked: buttons.row.stop()
    }
}
