// The server list of a panel, shared by the popover and the floating panel:
// header, body (looking, error, empty or the rows), recently stopped,
// footer, and this surface's stop card over the bottom edge. Everything
// shown comes from the PanelContentModel; this file binds and lays out.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Panel 1.0

FocusScope {
    id: root
    property ThemeEnvironment env: Style.environment(Window.window)
    required property PanelContentModel model
    // Escape that neither the stop card nor the floating panel took: the popover closes.
    signal escapeUnhandled()

    implicitWidth: 420
    implicitHeight: layout.item ? (layout.item as Item).implicitHeight : 0
    focus: true

    Component.onCompleted: {
        env.useTier(model.floating)
        model.shown()
        layout.setSource("PanelLayout.qml", { model: root.model, env: root.env })
    }

    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        onActivated: if (!root.model.escapePressed()) root.escapeUnhandled()
    }
    // Return belongs to the stop card only while it shows; otherwise the rows keep it.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: root.model !== null && root.model.overlay.shown
        onActivated: root.model.returnPressed()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.WindowShortcut
        onActivated: root.model.quitRequested()
    }

    Loader {
        id: layout
        anchors.fill: parent
    }
}
