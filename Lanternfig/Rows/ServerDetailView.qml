// The detail of an expanded row: label and value lines, the values
// selectable so they can be copied, each at most three lines long with an
// ellipsis where it is cut.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0

Column {
    id: detail
    required property ServerRow row
    property ThemeEnvironment env: Style.environment(Window.window)
    spacing: 5
    topPadding: 2

    Repeater {
        model: detail.row.detailLines
        Item {
            id: line
            required property var modelData
            required property int index
            width: detail.width
            height: modelData.evidence ? evidenceText.implicitHeight : Math.max(label.implicitHeight, value.height)

            Text {
                id: evidenceText
                visible: line.modelData.evidence
                width: parent.width
                text: line.modelData.value
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: detail.env.uiFont
                font.pixelSize: 10
                color: detail.env.textSecondary
            }
            Text {
                id: label
                visible: !line.modelData.evidence
                width: 60
                text: line.modelData.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: detail.env.uiFont
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: detail.env.textSecondary
            }
            TextEdit {
                id: value
                objectName: "detailValue" + line.index
                visible: !line.modelData.evidence
                readonly property bool truncated: firstLines.truncated
                x: 68
                width: parent.width - x
                // A gutter on the right for the ellipsis of a cut value.
                rightPadding: 14
                // Cut below the third line as it was laid out (a fallback
                // font can make a line taller than the font's own), never
                // through a line's glyphs.
                height: Math.min(contentHeight, firstLines.implicitHeight)
                clip: true
                text: line.modelData.value
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: detail.env.monoFont
                font.pixelSize: 10
                color: detail.env.text
                selectionColor: detail.env.at("accent", 0.35)
                selectedTextColor: detail.env.text
                // The same text laid out the same way, up to three lines:
                // its height is where the third line ends.
                Text {
                    id: firstLines
                    visible: false
                    width: value.width
                    rightPadding: value.rightPadding
                    text: value.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    font: value.font
                }
                // Where the third line is cut, an ellipsis in the gutter.
                Text {
                    objectName: "ellipsis"
                    visible: value.truncated
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    text: "\u2026"
                    font: value.font
                    color: detail.env.textSecondary
                }
            }
        }
    }
}
