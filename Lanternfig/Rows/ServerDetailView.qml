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
                readonly property real lineHeight: metrics.lineSpacing
                readonly property bool truncated: contentHeight > 3 * lineHeight + 1
                x: 68
                width: parent.width - x
                // A gutter on the right for the ellipsis of a cut value.
                rightPadding: 14
                height: Math.min(contentHeight, 3 * lineHeight)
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
                FontMetrics { id: metrics; font: value.font }
                // Where the third line is cut, an ellipsis in the gutter.
                Text {
                    objectName: "ellipsis"
                    visible: value.truncated
                    anchors.right: parent.right
                    y: 2 * value.lineHeight
                    text: "\u2026"
                    font: value.font
                    color: detail.env.textSecondary
                }
            }
        }
    }
}
