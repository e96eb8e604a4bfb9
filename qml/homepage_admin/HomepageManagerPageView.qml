pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.HomepageAdmin

// The Homepage manager over the whole shell: a title bar with the back button and the actions
// (icon buttons on wide windows, one menu below 600 pixels), then a progress indicator, the error
// panel, or one card per group with its services, and the floating Add button.
Rectangle {
    id: root

    required property HomepageManagerPage page
    readonly property bool showsList: !root.page.loading && root.page.errorMessage === "" && root.page.hasConfiguration

    color: App.brand.background

    Binding {
        target: root.page
        property: "availableWidth"
        value: root.width
    }

    // The page takes the keys over from the shell below it.
    focus: true
    Keys.onEscapePressed: root.page.close()
    Component.onCompleted: root.forceActiveFocus()

    // Clicks and wheel turns stay on the page: the shell's pages lie under it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Title bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            color: App.brand.surface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 8
                spacing: 2

                AdminIconButton {
                    objectName: "managerBack"
                    iconName: "back"
                    tint: App.brand.onSurface
                    tooltip: App.strings.text("back")
                    onClicked: root.page.close()
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 6
                    text: App.strings.text("manage_homepage")
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }

                // Wide: backups, refresh, reorder, connection.
                AdminIconButton {
                    objectName: "backupsButton"
                    visible: !root.page.narrow
                    enabled: root.page.hasConfiguration && !root.page.busy
                    iconName: "history"
                    tooltip: App.strings.text("backups")
                    onClicked: root.page.showBackups()
                }
                AdminIconButton {
                    objectName: "refreshButton"
                    visible: !root.page.narrow
                    enabled: root.page.refreshEnabled && !root.page.busy
                    iconName: "refresh"
                    tooltip: App.strings.text("refresh")
                    onClicked: root.page.reload()
                }
                AdminIconButton {
                    objectName: "reorderButton"
                    visible: !root.page.narrow
                    enabled: root.page.hasConfiguration && !root.page.busy
                    iconName: "reorder"
                    tooltip: App.strings.text("reorder")
                    onClicked: root.page.reorder()
                }
                AdminIconButton {
                    objectName: "connectionButton"
                    visible: !root.page.narrow
                    enabled: !root.page.busy
                    iconName: "network"
                    tooltip: App.strings.text("connection")
                    onClicked: root.page.configureConnection()
                }

                // Narrow: one menu of backups, reorder, refresh, connection.
                AdminIconButton {
                    id: menuButton
                    objectName: "managerMenuButton"
                    visible: root.page.narrow
                    iconName: "more"
                    tint: App.brand.onSurface
                    onClicked: titleMenu.open()

                    AdminMenu {
                        id: titleMenu
                        objectName: "managerMenu"
                        x: menuButton.width - width
                        y: menuButton.height
                        MenuItem {
                            objectName: "backupsMenuItem"
                            text: App.strings.text("backups")
                            enabled: root.page.hasConfiguration && !root.page.busy
                            onTriggered: root.page.showBackups()
                        }
                        MenuItem {
                            objectName: "reorderMenuItem"
                            text: App.strings.text("reorder")
                            enabled: root.page.hasConfiguration && !root.page.busy
                            onTriggered: root.page.reorder()
                        }
                        MenuItem {
                            objectName: "refreshMenuItem"
                            text: App.strings.text("refresh")
                            enabled: root.page.refreshEnabled && !root.page.busy
                            onTriggered: root.page.reload()
                        }
                        MenuItem {
                            objectName: "connectionMenuItem"
                            text: App.strings.text("connection")
                            enabled: !root.page.busy
                            onTriggered: root.page.configureConnection()
                        }
                    }
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: App.brand.divider
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "managerLoading"
                anchors.centerIn: parent
                visible: root.page.loading
                running: visible
            }

            // The error panel.
            ColumnLayout {
                objectName: "managerError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 460)
                visible: !root.page.loading && root.page.errorMessage !== ""
                spacing: 16

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    glyph: "cloud-off"
                    size: 48
                    color: App.brand.error
                }
                Label {
                    objectName: "managerErrorText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: App.strings.error(root.page.errorMessage)
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    OutlinedButton {
                        objectName: "errorConnection"
                        iconName: "network"
                        text: App.strings.text("connection")
                        enabled: !root.page.busy
                        onClicked: root.page.configureConnection()
                    }
                    FilledButton {
                        objectName: "errorRetry"
                        iconName: "refresh"
                        text: App.strings.text("retry")
                        enabled: !root.page.busy
                        onClicked: root.page.reload()
                    }
                }
            }

            ListView {
                id: groupList
                objectName: "groupList"
                anchors.fill: parent
                visible: root.showsList
                clip: true
                spacing: 12
                topMargin: 16
                bottomMargin: 96
                leftMargin: root.page.narrow ? 12 : 24
                rightMargin: root.page.narrow ? 12 : 24
                model: root.page.groups
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: HomepageGroupCard {
                    // Groups inside groups are indented under their parent.
                    readonly property int indent: Math.min(modelData.depth, 4) * (root.page.narrow ? 12 : 24)
                    x: indent
                    width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin - indent
                    page: root.page
                }
            }
        }
    }

    // The floating Add button.
    FilledButton {
        objectName: "addServiceButton"
        visible: root.showsList
        enabled: !root.page.busy
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        implicitHeight: 56
        iconName: "plus"
        text: App.strings.text("add_service")
        onClicked: root.page.add()
    }
}
