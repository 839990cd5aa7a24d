// A switch with its label before it; the label wraps and toggles it too.
import QtQuick
import QtQuick.Controls

Item {
    id: row
    property string text
    property bool checked
    signal toggled(bool checked)

    width: parent ? parent.width : 0
    implicitHeight: Math.max(label.implicitHeight, control.implicitHeight)

    Label {
        id: label
        anchors.left: parent.left
        anchors.right: control.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        TapHandler {
            onTapped: {
                control.toggle()
                row.toggled(control.checked)
                control.resync()
            }
        }
    }
    Switch {
        id: control
        objectName: row.objectName + "-switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        Accessible.name: row.text
        function resync() { checked = Qt.binding(function() { return row.checked }) }
        onToggled: { row.toggled(checked); resync() }
    }
}
