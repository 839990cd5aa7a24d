// A thin vertical scroll bar over the right edge of a Flickable, made of
// plain items: the handle shows which part of the content is in sight, and
// dragging it scrolls the content. A press beside the handle brings its
// middle under the pointer.
import QtQuick

Item {
    id: bar
    required property Flickable flickable
    property color color: "grey"
    // The share of the content in sight and where that share starts, each
    // a fraction of the whole.
    readonly property real size: Math.max(0, Math.min(1, flickable.visibleArea.heightRatio))
    readonly property real position: Math.max(0, Math.min(1 - size, flickable.visibleArea.yPosition))
    readonly property bool pressed: area.pressed

    x: flickable.width - width
    width: 6
    height: flickable.height

    Rectangle {
        objectName: "handle"
        width: bar.width
        y: bar.position * bar.height
        height: bar.size * bar.height
        radius: 2
        color: bar.color
        opacity: 0.5
    }

    MouseArea {
        id: area
        anchors.fill: parent
        // The drag belongs to the bar, not to the content under it.
        preventStealing: true
        // Where along the handle the pointer holds it, as a fraction of the whole.
        property real grip: 0
        function at(mouseY) { return bar.height > 0 ? mouseY / bar.height : 0 }
        function scrollTo(start) {
            const f = bar.flickable
            const whole = f.contentHeight + f.topMargin + f.bottomMargin
            const first = Math.max(0, Math.min(1 - bar.size, start))
            f.contentY = f.originY - f.topMargin + first * whole
        }
        onPressed: (mouse) => {
            const offset = at(mouse.y) - bar.position
            grip = offset >= 0 && offset <= bar.size ? offset : bar.size / 2
            scrollTo(at(mouse.y) - grip)
        }
        onPositionChanged: (mouse) => { if (pressed) scrollTo(at(mouse.y) - grip) }
    }
}
