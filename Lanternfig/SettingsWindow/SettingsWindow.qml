// The settings window: the tabs in their fixed order over pages that only
// bind to the window's model. Every text from outside is plain text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lanternfig.Style 1.0
import Lanternfig.SettingsWindow 1.0

ApplicationWindow {
    id: root
    objectName: "settingsWindow"

    required property SettingsWindowModel model

    readonly property ThemeEnvironment env: Style.environment(root)
    readonly property color panel: env.solid(env.panelTop)
    readonly property color textColor: env.solid(env.text)
    readonly property color secondaryColor: env.solid(env.textSecondary)
    readonly property color tint: env.solid(env.accentText)
    readonly property color backgroundTop: env.solid(env.bgTop)
    readonly property color backgroundBottom: env.solid(env.bgBottom)

    title: "Lanternfig Settings"
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowMinimizeButtonHint
    width: 540
    height: 560
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    palette.window: backgroundTop
    palette.windowText: textColor
    palette.text: textColor
    palette.base: panel
    palette.alternateBase: panel
    palette.button: panel
    palette.buttonText: textColor
    palette.highlight: tint
    palette.highlightedText: backgroundBottom
    palette.placeholderText: secondaryColor
    palette.light: Qt.lighter(panel, 1.6)
    palette.midlight: Qt.lighter(panel, 1.3)
    palette.mid: env.edge
    palette.dark: backgroundBottom
    palette.shadow: "black"

    background: ThemedBackground { env: root.env }

    // The page of the selected tab among all six (a tab that is not ready
    // keeps its page, empty).
    readonly property int page: bar.currentIndex >= 0 && bar.currentIndex < root.model.tabs.length
                                ? root.model.tabs[bar.currentIndex].page : 0

    function selectTab(step) {
        const count = root.model.tabs.length
        bar.currentIndex = (bar.currentIndex + step + count) % count
    }

    FocusRing {
        env: root.env
        // The tab bar is one stop; its ring goes inside the selected tab.
        control: {
            const item = root.activeFocusItem
            if (!item || !item.visualFocus) return null
            return item === bar ? bar.currentItem : item
        }
        inset: root.activeFocusItem === bar ? 3 : -3
    }

    // Keeps the control that has the keyboard in view as Tab walks the page.
    function ensureVisible(target) {
        let flick = pages.children[root.page]
        if (flick && flick.item) flick = flick.item  // a page behind a loader
        if (!target || !flick || !flick.contentItem) return
        for (let up = target; up; up = up.parent) {
            if (up === flick.contentItem) {
                const at = target.mapToItem(flick.contentItem, 0, 0)
                if (at.y < flick.contentY) flick.contentY = Math.max(0, at.y - 12)
                else if (at.y + target.height > flick.contentY + flick.height)
                    flick.contentY = Math.min(flick.contentHeight - flick.height, at.y + target.height - flick.height + 12)
                return
            }
        }
    }
    onActiveFocusItemChanged: ensureVisible(activeFocusItem)

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: root.close()
    }
    Shortcut {
        sequences: [StandardKey.NextChild, "Ctrl+PgDown"]
        onActivated: root.selectTab(1)
    }
    Shortcut {
        // Shift+Tab arrives as Backtab, but an X keyboard map may also offer
        // the keys as Ctrl+Shift+Tab; the standard key names only Backtab.
        // A sequence named twice would be ambiguous and never fire.
        sequences: [StandardKey.PreviousChild, "Ctrl+Shift+Tab", "Ctrl+PgUp"]
        onActivated: root.selectTab(-1)
    }

    header: TabBar {
        id: bar
        objectName: "tabBar"
        // One Tab stop for the whole bar, as a desktop's tab bars are: the
        // arrow keys, Home and End pick the tab.
        focusPolicy: Qt.TabFocus
        Accessible.name: "Settings"
        Keys.onPressed: (event) => {
            const last = root.model.tabs.length - 1
            switch (event.key) {
            case Qt.Key_Left: root.selectTab(bar.mirrored ? 1 : -1); break
            case Qt.Key_Right: root.selectTab(bar.mirrored ? -1 : 1); break
            case Qt.Key_Home: bar.currentIndex = 0; break
            case Qt.Key_End: bar.currentIndex = last; break
            default: return
            }
            event.accepted = true
        }
        background: Rectangle { color: root.env.at("panelTop", 1) }
        onCurrentIndexChanged: if (currentIndex >= 0 && currentIndex < root.model.tabs.length)
                                   root.model.tabShown(root.model.tabs[currentIndex].tag)
        Component.onCompleted: root.model.tabShown(root.model.tabs[0].tag)

        Repeater {
            model: root.model.tabs
            TabButton {
                id: tabButton
                required property var modelData
                objectName: "tab-" + modelData.tag
                Accessible.name: modelData.label
                focusPolicy: Qt.NoFocus
                contentItem: Column {
                    spacing: 2
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: root.env.glyph(tabButton.modelData.glyph)
                        textFormat: Text.PlainText
                        font.family: root.env.symbolFont
                        font.pixelSize: 18
                        color: tabButton.checked ? root.tint : root.secondaryColor
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tabButton.modelData.label
                        textFormat: Text.PlainText
                        color: tabButton.checked ? root.textColor : root.secondaryColor
                        font.bold: tabButton.checked
                    }
                }
            }
        }
    }

    // Why a change did not take: the control shows its old value again.
    footer: Rectangle {
        visible: root.model.notice.length > 0
        implicitHeight: visible ? noticeText.implicitHeight + 16 : 0
        color: root.env.at("panelTop", 1)
        Rectangle {
            width: parent.width
            height: 1
            color: root.env.edge
        }
        Label {
            id: noticeText
            objectName: "notice"
            anchors.fill: parent
            anchors.margins: 8
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            verticalAlignment: Text.AlignVCenter
            text: root.model.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.env.killRest
        }
    }

    StackLayout {
        id: pages
        anchors.fill: parent
        currentIndex: root.page

        GeneralTab { objectName: "page-general"; tab: root.model.general; env: root.env }
        AppearanceTab { objectName: "page-appearance"; tab: root.model.appearance; env: root.env }
        NotificationsTab { objectName: "page-notifications"; tab: root.model.notifications; env: root.env }
        Loader {
            // Without phone sync (some tests) the page stays empty.
            objectName: "page-phone"
            active: root.model.phone !== null
            sourceComponent: PhoneTab { objectName: "phonePage"; tab: root.model.phone; env: root.env }
        }
        PrivacyTab { objectName: "page-privacy"; windowModel: root.model; env: root.env }
        AboutTab { objectName: "page-about"; windowModel: root.model; env: root.env }
    }
}
