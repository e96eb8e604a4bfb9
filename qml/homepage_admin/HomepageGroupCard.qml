pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.HomepageAdmin

// One group of the manager: its name and number of services, expanded at first, and a row per
// service with its description, address and container; edit and delete as buttons on wide
// windows, in a menu on narrow ones.
Rectangle {
    id: card

    required property var modelData
    required property HomepageManagerPage page
    property bool expanded: true

    implicitHeight: column.implicitHeight
    radius: App.brand.cardRadius
    color: App.brand.surface
    border.color: App.brand.cardOutline

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        ItemDelegate {
            objectName: "groupHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            leftPadding: 20
            rightPadding: 12
            onClicked: card.expanded = !card.expanded
            background: Item {}
            contentItem: RowLayout {
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        // A group inside a group goes by its path, as the dashboard nests it.
                        text: card.modelData.path !== "" ? card.modelData.path : card.modelData.name
                        elide: Text.ElideLeft
                        font.pixelSize: 17
                        font.weight: Font.Bold
                    }
                    Label {
                        Layout.fillWidth: true
                        text: App.strings.format("services_count", { count: card.modelData.services.length })
                        color: App.brand.onSurfaceVariant
                        font.pixelSize: 13
                    }
                }
                Icon {
                    glyph: card.expanded ? "chevron-down" : "chevron-right"
                    color: App.brand.onSurfaceVariant
                }
            }
        }

        Repeater {
            model: card.expanded ? card.modelData.services : []

            delegate: Item {
                id: row

                required property var modelData
                required property int index
                // One line each; a description's line breaks read as spaces, as on the dashboard.
                readonly property var lines: [(row.modelData.description || "").replace(/\s+/g, " ").trim(), row.modelData.href,
                    row.modelData.container !== "" ? App.strings.format("docker_container", { name: row.modelData.container }) : ""]
                    .filter(line => line !== "")

                Layout.fillWidth: true
                implicitHeight: rowLayout.implicitHeight + 20

                Rectangle {
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 20
                    anchors.rightMargin: 20
                    height: 1
                    color: App.brand.divider
                }

                RowLayout {
                    id: rowLayout
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 20
                    anchors.rightMargin: 8
                    spacing: 14

                    Icon {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 2
                        glyph: "dashboard"
                        color: App.brand.primary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "serviceName"
                            Layout.fillWidth: true
                            text: row.modelData.name
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            font.weight: Font.Medium
                        }
                        Repeater {
                            model: row.lines
                            delegate: Label {
                                required property string modelData
                                Layout.fillWidth: true
                                text: modelData
                                color: App.brand.onSurfaceVariant
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                    }

                    // Wide: the widget mark, then edit and delete.
                    Item {
                        visible: !card.page.narrow && row.modelData.hasWidget
                        implicitWidth: 36
                        implicitHeight: 36
                        Icon {
                            objectName: "widgetMark"
                            anchors.centerIn: parent
                            glyph: "extension"
                            color: "#22C55E"
                        }
                        HoverHandler {
                            id: widgetHover
                        }
                        BrandToolTip {
                            wanted: widgetHover.hovered
                            text: App.strings.text("existing_module_preserved")
                        }
                    }
                    AdminIconButton {
                        objectName: "editService"
                        visible: !card.page.narrow
                        enabled: !card.page.busy
                        iconName: "edit"
                        tooltip: App.strings.text("edit")
                        onClicked: card.page.edit(row.modelData.id)
                    }
                    AdminIconButton {
                        objectName: "deleteService"
                        visible: !card.page.narrow
                        enabled: !card.page.busy
                        iconName: "delete"
                        tooltip: App.strings.text("delete")
                        onClicked: card.page.remove(row.modelData.id)
                    }

                    // Narrow: one menu.
                    AdminIconButton {
                        id: more
                        objectName: "serviceMenuButton"
                        visible: card.page.narrow
                        enabled: !card.page.busy
                        iconName: "more"
                        onClicked: rowMenu.open()

                        AdminMenu {
                            id: rowMenu
                            x: more.width - width
                            y: more.height
                            MenuItem {
                                text: App.strings.text("edit")
                                onTriggered: card.page.edit(row.modelData.id)
                            }
                            MenuItem {
                                text: App.strings.text("delete")
                                onTriggered: card.page.remove(row.modelData.id)
                            }
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 8
        }
    }
}
