// A wrapped text with a button at its end.
import QtQuick
import QtQuick.Controls

Item {
    id: row
    property alias text: label.text
    property alias buttonText: button.text
    property alias buttonName: button.objectName
    property alias label: label
    property alias buttonFocusPolicy: button.focusPolicy
    signal clicked()

    width: parent ? parent.width : 0
    implicitHeight: Math.max(label.implicitHeight, button.implicitHeight)

    Label {
        id: label
        anchors.left: parent.left
        anchors.right: button.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
    }
    TextButton {
        id: button
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Accessible.name: button.text + " " + label.text
        onClicked: row.clicked()
    }
}
