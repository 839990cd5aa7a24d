// The panel content's layout, made once its model is there (PanelContent
// hands the model in at creation, so no binding here runs without it).
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0
import Lanternfig.Panel 1.0

Item {
    id: root
    property ThemeEnvironment env: Style.environment(Window.window)
    required property PanelContentModel model
    readonly property real maxListHeight: 460
    readonly property real listContentHeight: list.contentHeight + 12
    // Rows move only in sight: the passes that came while the panel was
    // hidden are simply there when it opens, not played back over it.
    readonly property bool inSight: Window.window !== null && Window.window.visible
    // The floating panel's height between its header and footer that the
    // live list and the recently stopped lines share; the lines take at
    // most this share of it, so the list never shrinks to a strip.
    readonly property real goneShare: 0.4
    readonly property real goneLineHeight: 17
    readonly property real sharedRoom: Math.max(0, root.height - header.implicitHeight - 20 - footer.implicitHeight - 18
                                                - goneToggle.implicitHeight - 16)
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: root.model.floating ? root.height : implicitHeight
        spacing: 0

        // Header.
        RowLayout {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            spacing: 8
            MushroomMark { env: root.env; size: 19 }
            Text {
                objectName: "panelTitle"
                text: root.model.titleText
                textFormat: Text.PlainText
                font.family: root.env.uiFont
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: root.env.text
            }
            Item { Layout.fillWidth: true }
            // The count keeps its place in the row whether it shows or not:
            // a row whose item comes and goes while the popover is hidden
            // would lay it out over the title.
            Item {
                implicitWidth: count.visible ? count.implicitWidth : 0
                implicitHeight: count.implicitHeight
                Text {
                    id: count
                    objectName: "serverCount"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.model.hasScanned
                    text: root.model.countText
                    textFormat: Text.PlainText
                    font.family: root.env.uiFont
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: root.env.textSecondary
                    // The number rolls on both surfaces: the new count drops in from above.
                    transform: Translate { id: roll }
                    SequentialAnimation {
                        id: rollIn
                        objectName: "countRoll"
                        NumberAnimation { target: roll; property: "y"; from: -6; to: 0; duration: root.model.motion.countRoll; easing.type: Easing.OutBack }
                    }
                    Connections {
                        target: root.model
                        function onCountChanged() {
                            if (root.inSight && !root.env.reduceMotion) rollIn.restart()
                        }
                    }
                }
            }
            IconButton {
                objectName: "ghostButton"
                visible: root.model.floating
                env: root.env
                glyph: root.model.ghostEnabled ? "hide" : "eye"
                glyphSize: 13
                tint: root.model.ghostEnabled ? root.env.accentText : root.env.textSecondary
                text: root.model.ghostText
                help: root.model.ghostHelp
                Accessible.description: root.model.ghostEnabled ? "On" : "Off"
                onClicked: root.model.ghostEnabled = !root.model.ghostEnabled
            }
            IconButton {
                objectName: "detachButton"
                visible: !root.model.floating
                env: root.env
                glyph: root.model.detached ? "pin-off" : "pin"
                spin: -20
                glyphSize: 13
                text: root.model.detachLabel
                help: root.model.detachHelp
                onClicked: root.model.detachToggled()
            }
            IconButton {
                objectName: "settingsButton"
                env: root.env
                glyph: "settings"
                spin: 90
                glyphSize: 13
                text: root.model.settingsText
                help: root.model.settingsText
                onClicked: root.model.settingsRequested()
            }
            IconButton {
                objectName: "closeButton"
                visible: root.model.floating
                env: root.env
                glyph: "close"
                spin: 90
                glyphSize: 11
                text: root.model.closeText
                help: root.model.closeHelp
                onClicked: root.model.closeRequested()
            }
        }

        // Body: looking for servers.
        RowLayout {
            objectName: "lookingBody"
            visible: root.model.body === "looking"
            Layout.fillWidth: true
            Layout.topMargin: 28
            Layout.bottomMargin: 28
            spacing: 8
            Item { Layout.fillWidth: true }
            Glyph {
                env: root.env
                name: "refresh"
                size: 13
                color: root.env.textSecondary
                RotationAnimator on rotation {
                    running: root.model.body === "looking" && !root.env.reduceMotion
                    from: 0; to: 360; duration: root.model.motion.lookingTurn; loops: Animation.Infinite
                }
            }
            Text {
                text: root.model.lookingText
                textFormat: Text.PlainText
                font.family: root.env.uiFont
                font.pixelSize: 12
                color: root.env.textSecondary
            }
            Item { Layout.fillWidth: true }
        }

        // Body: the last scan failed.
        ColumnLayout {
            objectName: "errorBody"
            visible: root.model.body === "error"
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            spacing: 6
            Glyph { Layout.alignment: Qt.AlignHCenter; env: root.env; name: "alert"; size: 20; color: root.env.kill }
            Text {
                objectName: "errorText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.model.scanError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: root.env.uiFont
                font.pixelSize: 12
                color: root.env.text
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.model.keepTryingText
                textFormat: Text.PlainText
                font.family: root.env.uiFont
                font.pixelSize: 11
                color: root.env.textSecondary
            }
        }

        // Body: nothing listens.
        EmptyStateView {
            objectName: "emptyBody"
            visible: root.model.body === "empty"
            Layout.fillWidth: true
            env: root.env
            hiddenCount: root.model.hiddenCount
            onShowHidden: root.model.showHiddenRequested()
        }

        // Body: the rows, in the order received.
        ListView {
            id: list
            objectName: "serverList"
            visible: root.model.body === "list"
            Layout.fillWidth: true
            Layout.fillHeight: root.model.floating
            Layout.preferredHeight: root.model.floating ? -1
                                    : Math.max(1, Math.min(root.listContentHeight, root.maxListHeight))
            clip: true
            model: root.model.list
            spacing: root.model.cards ? 10 : 6
            leftMargin: 10
            rightMargin: 10
            topMargin: 6
            bottomMargin: 6
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: false
            // The row a stop card asks about stays in sight above the card.
            function showStopTarget() {
                const target = root.model.stopTargetRow()
                if (target >= 0) list.positionViewAtIndex(target, ListView.Contain)
            }
            onHeightChanged: showStopTarget()
            Connections {
                target: root.model.overlay
                function onCardChanged() { list.showStopTarget() }
            }
            // The arrow keys move the focus from row to row.
            function focusRow(from, step) {
                const to = Math.max(0, Math.min(list.count - 1, from + step))
                list.positionViewAtIndex(to, ListView.Contain)
                const shown = list.itemAtIndex(to) as Loader
                if (shown && shown.item) (shown.item as Item).forceActiveFocus(Qt.TabFocusReason)
            }
            // A new row arrives by fading in with a drop (popover) or a small
            // scale (floating panel); a row leaves by fading; the rest slide.
            add: Transition {
                enabled: root.inSight
                ParallelAnimation {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: root.env.reduceMotion ? root.model.motion.rowFadeInReduced : root.model.motion.rowFadeIn }
                    // The drop moves the row's drawing only: the view places
                    // the row itself, and no animation of its y fights it.
                    NumberAnimation {
                        property: "drop"
                        from: root.model.floating || root.env.reduceMotion ? 0 : -10
                        to: 0
                        duration: root.model.motion.rowArrive
                        easing.type: Easing.OutCubic
                    }
                    NumberAnimation {
                        property: "scale"
                        from: root.model.floating && !root.env.reduceMotion ? 0.94 : 1
                        to: 1
                        duration: root.model.motion.rowArrive
                        easing.type: Easing.OutCubic
                    }
                }
            }
            remove: Transition { enabled: root.inSight; NumberAnimation { property: "opacity"; to: 0; duration: root.model.motion.rowFadeOut } }
            displaced: Transition {
                enabled: root.inSight
                NumberAnimation { properties: "x,y"; duration: root.env.reduceMotion ? 0 : (root.model.floating ? root.model.motion.rowSlideFloating : root.model.motion.rowSlidePopover); easing.type: root.model.floating ? Easing.OutBack : Easing.OutCubic }
                NumberAnimation { property: "opacity"; to: 1; duration: root.model.motion.rowSettle }
                NumberAnimation { property: "scale"; to: 1; duration: root.model.motion.rowSettle }
            }
            move: displaced

            // Each row is made with its ServerRow handed in at creation, so
            // no binding of the row ever runs without it, and holds it, so a
            // removed row outlives the item the list still keeps for it.
            delegate: Loader {
                id: rowLoader
                required property ServerRow row
                required property int index
                objectName: "row" + index
                width: ListView.view.width - 20
                transformOrigin: Item.Top
                property real drop: 0
                transform: Translate { y: rowLoader.drop }
                Keys.onUpPressed: list.focusRow(index, -1)
                Keys.onDownPressed: list.focusRow(index, 1)
                function build() {
                    setSource("../Rows/" + (root.model.cards ? "CardRow" : "CompactRow") + ".qml",
                              { row: rowLoader.row, env: root.env })
                    // Layouts and rows measure themselves when polished, after
                    // the list placed this row and started the others sliding
                    // by its height: measured now, the height is right from
                    // the start.
                    polishAll(item)
                }
                function polishAll(at) {
                    if (!at) return
                    for (let i = 0; i < at.children.length; ++i) polishAll(at.children[i])
                    at.ensurePolished()
                }
                Component.onCompleted: {
                    rowLoader.row.hold(rowLoader)
                    build()
                }
                Connections {
                    target: root.model
                    function onDensityChanged() { rowLoader.build() }
                }
            }
        }

        // Recently stopped.
        ColumnLayout {
            objectName: "goneSection"
            visible: root.model.goneCount > 0
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            spacing: 4
            LinkButton {
                id: goneToggle
                objectName: "goneToggle"
                env: root.env
                linkColor: root.env.textSecondary
                text: root.model.goneToggleText
                onClicked: root.model.showGone = !root.model.showGone
                contentItem: Row {
                    spacing: 4
                    Glyph {
                        anchors.verticalCenter: parent.verticalCenter
                        env: root.env
                        name: "chevron-right"
                        size: 11
                        color: root.env.textSecondary
                        rotation: root.model.showGone ? 90 : 0
                        Behavior on rotation { enabled: !root.env.reduceMotion; SpringAnimation { spring: root.model.motion.chevronSpring; damping: root.model.motion.chevronDamping } }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: goneToggle.text
                        textFormat: Text.PlainText
                        font.family: root.env.uiFont
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: root.env.textSecondary
                    }
                }
            }
            // In the floating panel the lines share the room with the live
            // list and take at most `goneShare` of it, scrolling beyond; the
            // popover grows with them.
            ListView {
                id: goneList
                objectName: "goneLines"
                visible: lineCount > 0
                Layout.fillWidth: true
                // Every line is one line high, so the whole is known before any is made.
                readonly property int lineCount: root.model.showGone ? root.model.goneCount : 0
                readonly property real allLines: lineCount > 0 ? lineCount * (root.goneLineHeight + spacing) - spacing : 0
                readonly property real wanted: root.model.floating
                    ? Math.min(allLines, Math.max(root.goneLineHeight, root.goneShare * root.sharedRoom))
                    : allLines
                Layout.preferredHeight: wanted
                Layout.minimumHeight: wanted
                Layout.maximumHeight: wanted
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                spacing: 4
                model: root.model.goneLines
                T.ScrollBar.vertical: T.ScrollBar {
                    id: goneBar
                    objectName: "goneBar"
                    policy: goneList.contentHeight > goneList.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
                    // Only while the lines scroll, when the ages leave it its lane.
                    visible: goneList.interactive
                    implicitWidth: 6
                    contentItem: Rectangle { implicitWidth: 4; radius: 2; color: root.env.textSecondary; opacity: 0.5 }
                }
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "goneLine" + index
                    width: ListView.view.width
                    height: root.goneLineHeight
                    spacing: 8
                    Text {
                        objectName: "gonePort"
                        Layout.preferredWidth: 46
                        text: modelData.port
                        textFormat: Text.PlainText
                        font.family: root.env.monoFont
                        font.pixelSize: 11
                        color: root.env.textSecondary
                    }
                    Text {
                        objectName: "goneName"
                        Layout.fillWidth: true
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: root.env.uiFont
                        font.pixelSize: 11
                        color: root.env.textSecondary
                    }
                    Text {
                        objectName: "goneAge"
                        // Room for the scroll bar when there is one.
                        Layout.rightMargin: goneList.interactive ? 10 : 0
                        text: modelData.age
                        textFormat: Text.PlainText
                        font.family: root.env.uiFont
                        font.pixelSize: 10
                        color: root.env.textSecondary
                    }
                }
            }
        }

        // Footer.
        RowLayout {
            id: footer
            objectName: "footer"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 9
            Layout.bottomMargin: 9
            spacing: 10
            LinkButton {
                objectName: "hiddenButton"
                visible: root.model.hiddenCount >= 1
                env: root.env
                text: root.model.hiddenText
                HelpTip { env: root.env; text: root.model.hiddenHelpText; shown: parent.hovered }
                onClicked: root.model.showHiddenRequested()
            }
            UpdatedLabel {
                objectName: "updatedLabel"
                visible: root.model.hasLastScan
                env: root.env
                scanTime: root.model.lastScanMs
                font.pixelSize: 10
            }
            Item { Layout.fillWidth: true }
            LinkButton {
                objectName: "quitButton"
                env: root.env
                text: root.model.quitText
                linkColor: root.env.textSecondary
                onClicked: root.model.quitRequested()
            }
        }

        // Room for the stop card at the bottom while it shows, so it covers
        // neither the row it asks about nor any other.
        Item {
            objectName: "cardRoom"
            Layout.fillWidth: true
            Layout.preferredHeight: overlayLoader.implicitHeight > 0 ? overlayLoader.implicitHeight + 20 : 0
        }
    }

    // The stop card of this surface's flow, at the bottom edge, in its room.
    Loader {
        id: overlayLoader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        z: 10
        Component.onCompleted: setSource("KillOverlay.qml",
                                         { objectName: "killOverlay", env: root.env, overlay: root.model.overlay })
    }
}
