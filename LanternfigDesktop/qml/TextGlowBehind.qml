// The glow behind a Text item: over the text's place, grown on every side by
// the glow's reach. Put it just before its Text, in the same parent.
import QtQuick
import Lanternfig.Style 1.0

TextGlow {
    required property Text target
    readonly property real reach: Math.ceil(2 * radius)
    x: target.x - reach
    y: target.y - reach
    width: target.width + 2 * reach
    height: target.height + 2 * reach
    inset: reach
    text: target.text
    font: target.font
}
