// A slider that Home and End move to its ends, as the arrow keys move it a step.
import QtQuick
import QtQuick.Controls

Slider {
    id: slider
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Home && event.key !== Qt.Key_End) return
        const end = event.key === Qt.Key_Home ? slider.from : slider.to
        event.accepted = true
        if (slider.value === end) return
        slider.value = end
        slider.moved()
    }
}
