// Where the keyboard is: a ring in the accent colour around the control that
// took the focus from the keyboard (never from a click). The window keeps one
// and moves it into whichever control has the focus, so it scrolls and clips
// with that control.
import QtQuick
import Lanternfig.Style 1.0

Rectangle {
    id: ring
    objectName: "focusRing"
    required property ThemeEnvironment env
    // The control to ring, or nothing.
    property Item control: null
    // How far inside the control's edges it runs: a control at the window's
    // edge (a tab) is ringed inside, everything else just outside.
    property real inset: -3

    parent: control
    visible: control !== null
    anchors.fill: parent
    anchors.margins: inset
    z: 100
    radius: Math.min(6, height / 2)
    color: "transparent"
    border.width: 2
    border.color: env.solid(env.accentText)
}
