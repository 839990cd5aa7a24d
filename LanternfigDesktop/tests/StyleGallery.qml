// Every control of the style in each of its looks, in the quiet tier (the
// popover) and the rich one (the floating panel), on the themed background.
import QtQuick
import Lanternfig.Style 1.0

Window {
    id: root
    property string themeId: "mycelium"
    width: 720
    height: 470
    color: quiet.bgBottom

    ThemeEnvironment { id: quiet; themeId: root.themeId; forceOpaque: true }
    ThemeEnvironment { id: rich; themeId: root.themeId; forceOpaque: true; richHover: true; Component.onCompleted: useTier(true) }

    ThemedBackground { anchors.fill: parent; env: quiet }

    component Heading: Text {
        color: quiet.textSecondary
        font.family: quiet.uiFont
        font.pixelSize: 11
        font.weight: Font.DemiBold
        width: 110
    }

    component LookRow: Row {
        id: lookRow
        required property ThemeEnvironment env
        required property string tier
        spacing: 0
        Heading { text: lookRow.tier; anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: ["rest", "hover", "press", "focus"]
            Item {
                id: cell
                required property string modelData
                width: 150
                height: 40
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    PillButton {
                        env: lookRow.env; text: "Open"
                        previewHovered: cell.modelData === "hover" || cell.modelData === "press"
                        previewPressed: cell.modelData === "press"
                        previewFocused: cell.modelData === "focus"
                    }
                    IconButton {
                        env: lookRow.env; glyph: "refresh"; spin: 90
                        previewHovered: cell.modelData === "hover" || cell.modelData === "press"
                        previewPressed: cell.modelData === "press"
                        previewFocused: cell.modelData === "focus"
                    }
                    LinkButton {
                        env: lookRow.env; text: "Show"
                        anchors.verticalCenter: parent.verticalCenter
                        previewHovered: cell.modelData === "hover" || cell.modelData === "press"
                        previewPressed: cell.modelData === "press"
                        previewFocused: cell.modelData === "focus"
                    }
                }
            }
        }
    }

    component KillRow: Row {
        id: killRow
        required property ThemeEnvironment env
        required property string tier
        Heading { text: killRow.tier; anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: ["rest", "hover", "press", "focus"]
            Item {
                id: killCell
                required property string modelData
                width: 150
                height: 40
                KillButton {
                    objectName: "kill-" + killRow.tier + "-" + killCell.modelData
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    env: killRow.env; text: "Stop"
                    previewHovered: killCell.modelData === "hover" || killCell.modelData === "press"
                    previewPressed: killCell.modelData === "press"
                    previewFocused: killCell.modelData === "focus"
                }
            }
        }
    }

    Column {
        x: 20
        y: 16
        spacing: 6
        Row {
            Heading { text: "" }
            Repeater {
                model: ["rest", "hover", "press", "focus"]
                Heading { required property string modelData; text: modelData; width: 150 }
            }
        }
        LookRow { env: quiet; tier: "quiet" }
        LookRow { env: rich; tier: "rich" }
        KillRow { env: quiet; tier: "quiet" }
        KillRow { env: rich; tier: "rich" }

        Item { width: 1; height: 10 }
        Row {
            spacing: 20
            Heading { text: "rows"; anchors.verticalCenter: parent.verticalCenter }
            Repeater {
                model: [
                    { label: "quiet, hovered", env: quiet, hovering: true, fresh: false },
                    { label: "rich, hovered", env: rich, hovering: true, fresh: false },
                    { label: "rich, fresh", env: rich, hovering: false, fresh: true }
                ]
                RowHighlight {
                    id: sample
                    required property var modelData
                    env: modelData.env
                    hovering: modelData.hovering
                    fresh: modelData.fresh
                    radius: 12
                    width: 170
                    height: 52
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: sample.env.at("surface", sample.hovering ? 1.6 : 1)
                        border.width: 1
                        border.color: sample.env.at("edge", sample.hovering ? 0.6 : 0.25)
                    }
                    Text {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: sample.modelData.label
                        color: sample.env.text
                        font.family: sample.env.uiFont
                        font.pixelSize: 12
                    }
                }
            }
        }
        Item { width: 1; height: 10 }
        Row {
            spacing: 24
            Heading { text: "mark"; anchors.verticalCenter: parent.verticalCenter }
            MushroomMark { env: quiet; size: 19; anchors.verticalCenter: parent.verticalCenter }
            MushroomMark { env: quiet; size: 46; anchors.verticalCenter: parent.verticalCenter }
            Glyph { env: quiet; name: "radiowaves"; size: 16; color: quiet.accentText; anchors.verticalCenter: parent.verticalCenter }
            Glyph { env: quiet; name: "power"; size: 16; anchors.verticalCenter: parent.verticalCenter }
            Glyph { env: quiet; name: "open"; size: 16; anchors.verticalCenter: parent.verticalCenter }
            Glyph { env: quiet; name: "copy"; size: 16; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
