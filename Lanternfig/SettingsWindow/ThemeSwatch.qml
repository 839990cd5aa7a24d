// One built-in theme's tile: its icon colours on a small mushroom, and its
// name. The selected tile carries a thick accent border.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0

AbstractButton {
    id: swatch
    required property ThemeEnvironment env
    required property var look
    readonly property bool selected: look.selected

    focusPolicy: Qt.StrongFocus
    Accessible.name: look.name
    Accessible.role: Accessible.Button
    Accessible.checkable: true
    Accessible.checked: selected
    implicitHeight: contentItem.implicitHeight

    contentItem: Column {
        spacing: 6
        Rectangle {
            width: swatch.width
            height: 56
            radius: 10
            gradient: Gradient {
                GradientStop { position: 0; color: swatch.look.bgTop }
                GradientStop { position: 1; color: swatch.look.bgBottom }
            }
            Column {
                anchors.centerIn: parent
                Rectangle {
                    width: 40; height: 18; radius: 9
                    gradient: Gradient {
                        GradientStop { position: 0; color: swatch.look.capTop }
                        GradientStop { position: 1; color: swatch.look.capBottom }
                    }
                }
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 4; radius: 2; color: swatch.look.gill }
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 12; height: 12; radius: 6; color: swatch.look.stem }
            }
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "transparent"
                border.width: swatch.selected ? 3 : (swatch.visualFocus ? 2 : 1)
                border.color: swatch.selected || swatch.visualFocus ? swatch.env.solid(swatch.env.accentText)
                                                                    : swatch.env.at("text", 0.15)
            }
        }
        Label {
            width: swatch.width
            text: swatch.look.name
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pointSize: Math.max(7, (Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 10) * 0.9) // qmllint disable type
        }
    }
}
