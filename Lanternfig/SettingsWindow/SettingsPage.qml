// One tab's page: a column of sections that scrolls when it is taller than
// the window.
import QtQuick
import QtQuick.Controls
import Lanternfig.Style 1.0

Flickable {
    id: page
    required property ThemeEnvironment env
    default property alias sections: column.data
    readonly property int margin: 18

    clip: true
    contentWidth: width
    contentHeight: column.height + 2 * margin
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: page.contentHeight > page.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

    Column {
        id: column
        x: page.margin
        y: page.margin
        width: page.width - 2 * page.margin
        spacing: 16
    }
}
