pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.HomepageAdmin

// The groups and their services with buttons that move them one step. A box with a list of 720
// by 600 pixels, Cancel and Save; on narrow windows the whole window with a top bar holding the
// close button, the title and Save.
Item {
    id: root

    required property HomepageOrderDialog dialog
    readonly property bool full: root.dialog.fullScreen

    implicitWidth: 720 + 48
    implicitHeight: 600 + 72 + 68

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Full screen: the top bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            visible: root.full
            color: App.brand.surface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 8
                spacing: 8
                AdminIconButton {
                    iconName: "close"
                    tint: App.brand.onSurface
                    tooltip: App.strings.text("cancel")
                    onClicked: root.dialog.close()
                }
                Label {
                    Layout.fillWidth: true
                    text: App.strings.text("reorder_homepage")
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
                OutlinedButton {
                    objectName: "orderSaveTop"
                    outlined: false
                    text: App.strings.text("save")
                    onClicked: root.dialog.submit()
                }
            }
        }

        Label {
            Layout.fillWidth: true
            Layout.margins: 24
            Layout.bottomMargin: 16
            visible: !root.full
            text: App.strings.text("reorder_homepage")
            elide: Text.ElideRight
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }

        ListView {
            id: list
            objectName: "orderList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: root.full ? 12 : 24
            Layout.rightMargin: root.full ? 12 : 24
            clip: true
            spacing: 10
            model: root.dialog.groups
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: group

                required property var modelData
                required property int index
                property bool expanded: true

                width: ListView.view.width
                implicitHeight: groupColumn.implicitHeight
                radius: 16
                color: "transparent"
                border.color: App.brand.cardOutline

                ColumnLayout {
                    id: groupColumn
                    width: parent.width
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        Layout.rightMargin: 8
                        Layout.preferredHeight: 56
                        spacing: 4
                        AdminIconButton {
                            iconName: group.expanded ? "chevron-down" : "chevron-right"
                            onClicked: group.expanded = !group.expanded
                        }
                        Label {
                            Layout.fillWidth: true
                            text: group.modelData.name
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            font.weight: Font.Bold
                        }
                        AdminIconButton {
                            objectName: "moveGroupUp"
                            iconName: "arrow-up"
                            tooltip: App.strings.text("move_group_up")
                            visible: group.modelData.movable
                            enabled: group.modelData.canMoveUp
                            onClicked: root.dialog.moveGroup(group.index, -1)
                        }
                        AdminIconButton {
                            objectName: "moveGroupDown"
                            iconName: "arrow-down"
                            tooltip: App.strings.text("move_group_down")
                            visible: group.modelData.movable
                            enabled: group.modelData.canMoveDown
                            onClicked: root.dialog.moveGroup(group.index, 1)
                        }
                    }

                    Repeater {
                        model: group.expanded ? group.modelData.services : []
                        delegate: RowLayout {
                            id: service
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            Layout.leftMargin: 20
                            Layout.rightMargin: 8
                            Layout.preferredHeight: 48
                            spacing: 10
                            Icon {
                                glyph: "drag-handle"
                                size: 20
                                color: App.brand.onSurfaceVariant
                            }
                            Label {
                                Layout.fillWidth: true
                                text: service.modelData.name
                                elide: Text.ElideRight
                            }
                            AdminIconButton {
                                objectName: "moveServiceUp"
                                iconName: "arrow-up"
                                tooltip: App.strings.text("move_service_up")
                                enabled: service.modelData.canMoveUp
                                onClicked: root.dialog.moveService(group.index, service.index, -1)
                            }
                            AdminIconButton {
                                objectName: "moveServiceDown"
                                iconName: "arrow-down"
                                tooltip: App.strings.text("move_service_down")
                                enabled: service.modelData.canMoveDown
                                onClicked: root.dialog.moveService(group.index, service.index, 1)
                            }
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 6
                    }
                }
            }
        }

        // Box: the actions.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            visible: !root.full
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                outlined: false
                text: App.strings.text("cancel")
                onClicked: root.dialog.close()
            }
            FilledButton {
                objectName: "orderSave"
                text: App.strings.text("save")
                onClicked: root.dialog.submit()
            }
        }
    }
}
