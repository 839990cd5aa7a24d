// A titled group of controls on a raised surface. Columns, not layouts,
// stack the controls: a wrapped text's height follows its width without a
// second layout pass.
import QtQuick
import QtQuick.Controls
import Lanternfig.Style 1.0

Column {
    id: section
    required property ThemeEnvironment env
    property string title
    default property alias content: inner.data

    width: parent ? parent.width : 0
    spacing: 6

    Label {
        width: section.width
        text: section.title
        textFormat: Text.PlainText
        color: section.env.solid(section.env.textSecondary)
        font.bold: true
        wrapMode: Text.Wrap
    }
    Rectangle {
        width: section.width
        height: inner.height + 24
        radius: 8
        color: section.env.at("surface", 1)
        border.color: section.env.edge
        Column {
            id: inner
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 10
        }
    }
}
