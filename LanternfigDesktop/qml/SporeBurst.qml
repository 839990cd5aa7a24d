// A burst of nine spores that fly out along a fan of rays and fade, played
// once when shown (after a server was stopped). Decorative only.
import QtQuick
import Lanternfig.Style 1.0

Item {
    id: root
    property ThemeEnvironment env: Style.environment(Window.window)
    property bool go: false
    width: 0
    height: 0
    Accessible.ignored: true
    Component.onCompleted: go = true

    Repeater {
        model: 9
        delegate: Rectangle {
            id: spore
            required property int index
            readonly property var look: { root.env.revision; return root.env.spore(index) }
            objectName: "spore" + index
            width: look.diameter
            height: look.diameter
            radius: look.diameter / 2
            color: look.fill
            x: (root.go ? look.end.x : 0) - width / 2
            y: (root.go ? look.end.y : 0) - height / 2
            opacity: root.go ? 0 : look.startOpacity
            Behavior on x { enabled: spore.look.motion.animated; NumberAnimation { duration: spore.look.motion.duration; easing.type: spore.look.motion.easing } }
            Behavior on y { enabled: spore.look.motion.animated; NumberAnimation { duration: spore.look.motion.duration; easing.type: spore.look.motion.easing } }
            Behavior on opacity { enabled: spore.look.motion.animated; NumberAnimation { duration: spore.look.motion.duration; easing.type: spore.look.motion.easing } }
            GlowBox {
                anchors.fill: parent
                z: -1
                boxRadius: width / 2
                glowRadius: 3
                color: spore.look.glow
            }
        }
    }
}
