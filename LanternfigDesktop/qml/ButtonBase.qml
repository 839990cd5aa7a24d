// The base of the panels' buttons: pointer and keyboard presses from
// Pressable, and to assistive tools a button named by its text.
import QtQuick
import Lanternfig.Style 1.0

Pressable {
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: click()
}
