// A push button whose text is always drawn as plain text.
import QtQuick
import QtQuick.Controls

Button {
    id: button
    contentItem: Label {
        text: button.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideNone
        color: button.palette.buttonText
        font: button.font
    }
}
