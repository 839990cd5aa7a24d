// One symbol of the style's icon font, by its name in the glyph table.
import QtQuick
import Lanternfig.Style 1.0

Text {
    property ThemeEnvironment env: Style.environment(Window.window)
    property string name
    property real size: 12
    text: env.glyph(name)
    textFormat: Text.PlainText
    font.family: env.symbolFont
    font.pixelSize: Math.round(size)
    color: env.text
    Accessible.ignored: true
}
