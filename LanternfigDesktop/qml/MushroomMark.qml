// The product mark in the theme's accent with a soft glow, filling a square
// of `size`. Decorative: hidden from accessibility.
import QtQuick
import Lanternfig.Style 1.0

Item {
    id: root
    property ThemeEnvironment env: Style.environment(Window.window)
    property real size: 19
    property real glowRadius: 5
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    MarkItem {
        objectName: "markItem"
        anchors.centerIn: parent
        width: root.size + 4 * root.glowRadius
        height: width
        markSize: root.size
        color: root.env.accent
        glowColor: root.env.glow
        glowRadius: root.glowRadius
    }
}
