// The panel content's layout, made once its model is there (PanelContent
// hands the model in at creation, so no binding here runs without it).
// The bands are placed by bindings of plain items, top to bottom: each
// takes its own height and margins, a hidden one none, and heights are
// whole pixels so no band starts between two.
import QtQuick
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

    readonly property bool listShown: root.model.body === "list"
    // Each band's height with its margins; a hidden band takes none.
    readonly property real headerBand: 12 + header.height + 8
    readonly property real lookingBand: root.model.body === "looking" ? 28 + lookingBody.height + 28 : 0
    readonly property real errorBand: root.model.body === "error" ? 24 + errorBody.height + 24 : 0
    readonly property real emptyBand: root.model.body === "empty" ? emptyBody.height : 0
    readonly property real bodyBand: lookingBand + errorBand + emptyBand
    readonly property real goneBand: root.model.goneCount > 0 ? 6 + goneSection.height + 6 : 0
    readonly property real footerBand: 9 + footer.height + 9
    readonly property real cardBand: overlayLoader.implicitHeight > 0 ? Math.ceil(overlayLoader.implicitHeight) + 20 : 0
    readonly property real fixedBands: headerBand + bodyBand + goneBand + footerBand + cardBand
    // The popover's list is as tall as its rows, up to its limit.
    readonly property real popoverListHeight: Math.max(1, Math.ceil(Math.min(root.listContentHeight, root.maxListHeight)))
    // The body's room under the header. The floating panel's is what the
    // other bands leave of its height, whatever the body would like: the
    // footer stays at the bottom of the panel, and a body taller than its
    // room is cut at the room's edges. The popover's is as tall as its body.
    readonly property real bodyRoomHeight: root.model.floating
        ? Math.max(0, root.height - headerBand - goneBand - footerBand - cardBand)
        : bodyBand + (root.listShown ? popoverListHeight : 0)
    // A body other than the list sits in the middle of its room, giving up
    // its margins first when the room is short; one taller than its room
    // starts at its top, where it says what it is.
    readonly property real bodyMargin: root.model.body === "looking" ? 28 : root.model.body === "error" ? 24 : 0
    readonly property real bodyTop: root.model.floating && !root.listShown
                                    ? Math.max(-bodyMargin, Math.round((bodyRoomHeight - bodyBand) / 2)) : 0
    readonly property real bodyEnd: headerBand + bodyRoomHeight
    implicitHeight: fixedBands + (root.listShown && !root.model.floating ? popoverListHeight : 0)

    // Header.
    Item {
        id: header
        objectName: "header"
        x: 14
        y: 12
        width: root.width - 28
        implicitHeight: Math.ceil(Math.max(mark.height, title.implicitHeight, countBox.implicitHeight, buttons.tallest))
        height: implicitHeight

        MushroomMark { id: mark; env: root.env; size: 19; y: Math.round((header.height - height) / 2) }
        Text {
            id: title
            objectName: "panelTitle"
            x: Math.ceil(mark.width) + 8
            width: Math.ceil(implicitWidth)
            y: Math.round((header.height - height) / 2)
            text: root.model.titleText
            textFormat: Text.PlainText
            font.family: root.env.uiFont
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: root.env.text
        }
        // The count keeps its place before the buttons whether it shows or
        // not, and takes no room while it is hidden.
        Item {
            id: countBox
            x: buttons.x - 8 - Math.ceil(width)
            y: Math.round((header.height - height) / 2)
            implicitWidth: root.model.hasScanned ? count.implicitWidth : 0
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
        Row {
            id: buttons
            // The tallest button that shows, known before the row is laid out.
            readonly property real tallest: Math.max(root.model.floating ? ghostButton.implicitHeight : 0,
                                                     !root.model.floating ? detachButton.implicitHeight : 0,
                                                     settingsButton.implicitHeight,
                                                     root.model.floating ? closeButton.implicitHeight : 0)
            anchors.right: parent.right
            y: Math.round((header.height - height) / 2)
            spacing: 8
            IconButton {
                id: ghostButton
                objectName: "ghostButton"
                anchors.verticalCenter: parent.verticalCenter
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
                id: detachButton
                objectName: "detachButton"
                anchors.verticalCenter: parent.verticalCenter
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
                id: settingsButton
                objectName: "settingsButton"
                anchors.verticalCenter: parent.verticalCenter
                env: root.env
                glyph: "settings"
                spin: 90
                glyphSize: 13
                text: root.model.settingsText
                help: root.model.settingsText
                onClicked: root.model.settingsRequested()
            }
            IconButton {
                id: closeButton
                objectName: "closeButton"
                anchors.verticalCenter: parent.verticalCenter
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
    }

    // The body's room: only the body that shows takes it.
    Item {
        id: bodyRoom
        objectName: "bodyRoom"
        y: root.headerBand
        width: root.width
        height: root.bodyRoomHeight
        clip: root.bodyBand > height

        // Body: looking for servers.
        Item {
            id: lookingBody
            objectName: "lookingBody"
            visible: root.model.body === "looking"
            y: root.bodyTop + 28
            width: root.width
            height: Math.ceil(Math.max(lookingGlyph.height, lookingText.implicitHeight))
            Glyph {
                id: lookingGlyph
                x: Math.round((lookingBody.width - width - 8 - Math.ceil(lookingText.implicitWidth)) / 2)
                y: Math.round((lookingBody.height - height) / 2)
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
                id: lookingText
                x: lookingGlyph.x + Math.ceil(lookingGlyph.width) + 8
                width: Math.ceil(implicitWidth)
                y: Math.round((lookingBody.height - height) / 2)
                text: root.model.lookingText
                textFormat: Text.PlainText
                font.family: root.env.uiFont
                font.pixelSize: 12
                color: root.env.textSecondary
            }
        }

        // Body: the last scan failed.
        Item {
            id: errorBody
            objectName: "errorBody"
            visible: root.model.body === "error"
            x: 14
            y: root.bodyTop + 24
            width: root.width - 28
            height: errorText.y + Math.ceil(errorText.height) + 6 + Math.ceil(keepTrying.height)
            Glyph {
                id: errorGlyph
                x: Math.round((errorBody.width - width) / 2)
                env: root.env
                name: "alert"
                size: 20
                color: root.env.kill
            }
            Text {
                id: errorText
                objectName: "errorText"
                y: Math.ceil(errorGlyph.height) + 6
                width: errorBody.width
                horizontalAlignment: Text.AlignHCenter
                text: root.model.scanError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: root.env.uiFont
                font.pixelSize: 12
                color: root.env.text
            }
            Text {
                id: keepTrying
                y: errorText.y + Math.ceil(errorText.height) + 6
                width: errorBody.width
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
            id: emptyBody
            objectName: "emptyBody"
            visible: root.model.body === "empty"
            y: root.bodyTop
            width: root.width
            height: Math.ceil(implicitHeight)
            env: root.env
            room: root.model.floating ? bodyRoom.height : Infinity
            hiddenCount: root.model.hiddenCount
            onShowHidden: root.model.showHiddenRequested()
        }

        // Body: the rows, in the order received. The floating panel's list
        // takes the height the other bands leave.
        ListView {
            id: list
            objectName: "serverList"
            visible: root.listShown
            width: root.width
            height: root.model.floating ? bodyRoom.height : root.popoverListHeight
            clip: true
            model: root.model.list
            spacing: root.model.cards ? 10 : 6
            leftMargin: 10
            rightMargin: 10
            topMargin: 6
            bottomMargin: 6
            boundsBehavior: Flickable.StopAtBounds
            // A list that fits takes no drag: in the floating panel, a drag
            // between or under its rows moves the panel as any empty part
            // of it does. A list that scrolls keeps its drags for scrolling.
            interactive: contentHeight + topMargin + bottomMargin > height + 0.5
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
            // A switch of density shows every row anew (the list is reset),
            // which would put the list back at its start: the row at the top
            // stays at the top instead, and a list at its start stays there.
            property string keptServer: ""
            Connections {
                target: root.model
                function onRowsRemade() { if (list.keptServer !== "") list.keepTopServer() }
                function onDensityChanged() {
                    list.keptServer = ""
                    if (list.contentY <= list.originY - list.topMargin + 0.5) return
                    for (let y = list.contentY + list.topMargin; y < list.contentY + list.height; y += 4) {
                        const shown = list.itemAt(list.width / 2, y) as Loader
                        if (shown) {
                            list.keptServer = shown.row.serverId
                            return
                        }
                    }
                }
            }
            function keepTopServer() {
                const index = root.model.list.indexOfServer(list.keptServer)
                list.keptServer = ""
                if (index >= 0) list.positionViewAtIndex(index, ListView.Beginning)
            }
            // The arrow keys move the focus from row to row.
            function focusRow(from, step) {
                const to = Math.max(0, Math.min(list.count - 1, from + step))
                list.positionViewAtIndex(to, ListView.Contain)
                const shown = list.itemAtIndex(to) as Loader
                if (shown && shown.item) (shown.item as Item).forceActiveFocus(Qt.TabFocusReason)
            }
            // A pass plays in three steps, so that no two rows ever share a
            // place: the rows that leave their places fade out where they
            // stand, then the rows that stay slide to their new places, then
            // the new rows fade in (with a drop in the popover, a small scale
            // in the floating panel) in the room made for them. A row moved
            // elsewhere leaves and arrives that way too, never sliding over
            // the others.
            readonly property int leaveTime: root.model.list.leaving ? root.model.motion.rowFadeOut : 0
            readonly property int slideTime: root.env.reduceMotion ? 0
                : root.model.floating ? root.model.motion.rowSlideFloating : root.model.motion.rowSlidePopover
            readonly property int roomTime: root.model.list.sliding ? slideTime : 0
            // A row whose height changes while rows move (its detail opened)
            // is not placed anew by the list until the motion is over: the
            // list then lays its rows out again, each under the one before.
            // (Changing the margin, a pixel under the clipped edge, is what
            // asks it to.) Rows that fade away are not waited for: they hold
            // no place, and their transition does not always say it ended.
            property int layouts: 0
            displayMarginEnd: layouts % 2
            function layOutWhenStill() {
                if (!arrive.running && !slide.running && !moveAway.running) ++list.layouts
            }
            add: Transition {
                id: arrive
                enabled: root.inSight
                onRunningChanged: list.layOutWhenStill()
                SequentialAnimation {
                    // Out of sight until its room is there.
                    PropertyAction { property: "opacity"; value: 0 }
                    PauseAnimation { duration: list.leaveTime + list.roomTime }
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
            }
            remove: Transition {
                enabled: root.inSight
                NumberAnimation { property: "opacity"; to: 0; duration: root.model.motion.rowFadeOut }
            }
            displaced: Transition {
                id: slide
                enabled: root.inSight
                onRunningChanged: list.layOutWhenStill()
                SequentialAnimation {
                    PauseAnimation { duration: list.leaveTime }
                    ParallelAnimation {
                        NumberAnimation {
                            properties: "x,y"
                            duration: list.slideTime
                            // The floating panel's rows overshoot a little on their way down only.
                            easing.type: root.model.floating && slide.ViewTransition.item !== null
                                         && slide.ViewTransition.destination.y > slide.ViewTransition.item.y
                                         ? Easing.OutBack : Easing.OutCubic
                            easing.overshoot: root.model.motion.rowSlideOvershoot
                        }
                        // A row caught arriving by the next pass comes to full size and opacity.
                        NumberAnimation { property: "opacity"; to: 1; duration: root.model.motion.rowSettle }
                        NumberAnimation { property: "scale"; to: 1; duration: root.model.motion.rowSettle }
                    }
                }
            }
            move: Transition {
                id: moveAway
                enabled: root.inSight
                onRunningChanged: list.layOutWhenStill()
                SequentialAnimation {
                    NumberAnimation { property: "opacity"; to: 0; duration: root.model.motion.rowFadeOut }
                    NumberAnimation { properties: "x,y"; duration: 0 }
                    PauseAnimation { duration: list.roomTime }
                    ParallelAnimation {
                        NumberAnimation { property: "opacity"; to: 1; duration: root.env.reduceMotion ? root.model.motion.rowFadeInReduced : root.model.motion.rowFadeIn }
                        NumberAnimation { property: "scale"; to: 1; duration: root.model.motion.rowSettle }
                    }
                }
            }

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
                    // Positioners and rows measure themselves when polished,
                    // after the list placed this row and started the others
                    // sliding by its height: measured now, the height is right
                    // from the start.
                    polishAll(item)
                }
                function polishAll(at) {
                    if (!at) return
                    for (let i = 0; i < at.children.length; ++i) polishAll(at.children[i])
                    at.ensurePolished()
                }
                // Made anew, in the new density, when the density changes.
                Component.onCompleted: {
                    rowLoader.row.hold(rowLoader)
                    build()
                }
            }
        }
    }

    // Recently stopped.
    Item {
        id: goneSection
        objectName: "goneSection"
        visible: root.model.goneCount > 0
        x: 14
        y: root.bodyEnd + 6
        // As wide as the toggle while no lines show.
        width: goneList.lineCount > 0 ? root.width - 28 : goneToggle.width
        height: Math.ceil(goneToggle.implicitHeight + (goneList.lineCount > 0 ? 4 + goneList.height : 0))
        LinkButton {
            id: goneToggle
            objectName: "goneToggle"
            width: Math.min(Math.ceil(implicitWidth), root.width - 28)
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
            y: Math.ceil(goneToggle.implicitHeight) + 4
            width: root.width - 28
            // Every line is one line high, so the whole is known before any is made.
            readonly property int lineCount: root.model.showGone ? root.model.goneCount : 0
            readonly property real allLines: lineCount > 0 ? lineCount * (root.goneLineHeight + spacing) - spacing : 0
            readonly property real wanted: root.model.floating
                ? Math.min(allLines, Math.max(root.goneLineHeight, root.goneShare * root.sharedRoom))
                : allLines
            height: wanted
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            spacing: 4
            model: root.model.goneLines
            // Only while the lines scroll, when the ages leave it its lane.
            ThinScrollBar {
                id: goneBar
                objectName: "goneBar"
                parent: goneList
                flickable: goneList
                visible: goneList.interactive
                color: root.env.textSecondary
            }
            delegate: Item {
                id: goneLine
                required property string port
                required property string name
                required property string age
                required property int index
                objectName: "goneLine" + index
                width: ListView.view.width
                height: root.goneLineHeight
                Text {
                    objectName: "gonePort"
                    width: 46
                    y: Math.round((goneLine.height - height) / 2)
                    text: goneLine.port
                    textFormat: Text.PlainText
                    font.family: root.env.monoFont
                    font.pixelSize: 11
                    color: root.env.textSecondary
                }
                Text {
                    objectName: "goneName"
                    x: 54
                    y: Math.round((goneLine.height - height) / 2)
                    width: Math.max(0, goneAge.x - 8 - x)
                    text: goneLine.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: root.env.uiFont
                    font.pixelSize: 11
                    color: root.env.textSecondary
                }
                Text {
                    id: goneAge
                    objectName: "goneAge"
                    // Room for the scroll bar when there is one.
                    x: goneLine.width - (goneList.interactive ? 10 : 0) - width
                    width: Math.ceil(implicitWidth)
                    y: Math.round((goneLine.height - height) / 2)
                    text: goneLine.age
                    textFormat: Text.PlainText
                    font.family: root.env.uiFont
                    font.pixelSize: 10
                    color: root.env.textSecondary
                }
            }
        }
    }

    // Footer.
    Item {
        id: footer
        objectName: "footer"
        x: 14
        y: root.bodyEnd + root.goneBand + 9
        width: root.width - 28
        implicitHeight: Math.ceil(Math.max(root.model.hiddenCount >= 1 ? hiddenButton.implicitHeight : 0,
                                           root.model.hasLastScan ? updatedLabel.implicitHeight : 0,
                                           quitButton.implicitHeight))
        height: implicitHeight
        LinkButton {
            id: hiddenButton
            objectName: "hiddenButton"
            width: Math.ceil(implicitWidth)
            y: Math.round((footer.height - height) / 2)
            visible: root.model.hiddenCount >= 1
            env: root.env
            text: root.model.hiddenText
            HelpTip { env: root.env; text: root.model.hiddenHelpText; shown: parent.hovered }
            onClicked: root.model.showHiddenRequested()
        }
        UpdatedLabel {
            id: updatedLabel
            objectName: "updatedLabel"
            x: root.model.hiddenCount >= 1 ? hiddenButton.width + 10 : 0
            width: Math.ceil(implicitWidth)
            y: Math.round((footer.height - height) / 2)
            visible: root.model.hasLastScan
            env: root.env
            scanTime: root.model.lastScanMs
            font.pixelSize: 10
        }
        LinkButton {
            id: quitButton
            objectName: "quitButton"
            x: footer.width - width
            width: Math.ceil(implicitWidth)
            y: Math.round((footer.height - height) / 2)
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
        y: root.bodyEnd + root.goneBand + root.footerBand
        width: root.width
        height: root.cardBand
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
