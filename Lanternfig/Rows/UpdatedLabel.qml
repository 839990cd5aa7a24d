// "Updated 5s ago", redrawn every second from the time of the last scan.
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0

Text {
    id: label
    property ThemeEnvironment env: Style.environment(Window.window)
    // Milliseconds since 1970 of the last finished scan.
    property alias scanTime: ticker.scanTime
    text: ticker.text
    textFormat: Text.PlainText
    font.family: env.uiFont
    font.pixelSize: 11
    color: env.textSecondary

    UpdatedLabelModel { id: ticker }
}
