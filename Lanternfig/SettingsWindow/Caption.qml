// A small explanation under a control, in the secondary colour.
import QtQuick
import QtQuick.Controls
import Lanternfig.Style 1.0

Label {
    required property ThemeEnvironment env
    width: parent ? parent.width : 0
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: env.solid(env.textSecondary)
    font.pointSize: Math.max(7, (Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 10) * 0.9) // qmllint disable type
}
