pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App
import Oakharbor.Home

// The wall's overview of all tabs, opened by two fingers pulled down: one card per tab, tap
// one to go there. It covers the whole screen and keeps every touch from the page below.
Rectangle {
    id: root

    required property HomeShell shell
    readonly property real availableWidth: width - 2 * padding
    readonly property int columns: availableWidth >= 900 ? 4 : availableWidth >= 600 ? 3 : 2
    readonly property int gap: 12
    readonly property int padding: 24

    // Laid over the whole screen (anchors.fill).
    color: "#F20A1020"

    // Nothing reaches the page while the overview is up: not a tap, not a scroll.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: root.padding
        anchors.rightMargin: root.padding - 8
        anchors.topMargin: 16
        height: 56

        Label {
            anchors.left: parent.left
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: App.strings.text("choose_tab")
            elide: Text.ElideRight
            color: "#F8FAFC"
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }

        ToolButton {
            id: closeButton
            objectName: "wallOverviewClose"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: App.strings.text("close")
            BrandToolTip {
                wanted: parent.hovered
                pressed: parent.pressed
                text: App.strings.text("close")
            }
            onClicked: root.shell.closeWallOverview()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                Icon {
                    anchors.centerIn: parent
                    glyph: "close"
                    size: 24
                    color: "#E5E7EB"
                }
            }
        }
    }

    GridView {
        id: grid
        objectName: "wallOverviewGrid"
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.leftMargin: root.padding
        // Each cell carries the gap on its right and bottom; the last column's gap falls in
        // the right-hand padding.
        width: root.availableWidth + root.gap
        cellWidth: width / root.columns
        cellHeight: (cellWidth - root.gap) / 1.7 + root.gap
        bottomMargin: root.padding
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.shell.tabs

        delegate: Item {
            id: cell

            required property int index
            required property string tabId
            required property string title
            required property bool isHome
            required property bool current

            width: grid.cellWidth
            height: grid.cellHeight

            Rectangle {
                id: card
                objectName: "wallCard-" + cell.tabId
                width: parent.width - root.gap
                height: parent.height - root.gap
                radius: 16
                color: cell.current ? "#FF1E3A5F" : "#FF111827"
                border.width: 1
                border.color: cell.current ? "#FF38BDF8" : "#FF263247"

                TapHandler {
                    onTapped: root.shell.chooseWallTab(cell.tabId)
                }

                Column {
                    anchors.centerIn: parent
                    width: parent.width - 24
                    spacing: 8

                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 32
                        glyph: cell.isHome ? "home" : "globe"
                        color: cell.current ? "#38BDF8" : "#CBD5E1"
                    }

                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: cell.title
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: "#F8FAFC"
                        font.pixelSize: 16
                        font.weight: cell.current ? Font.DemiBold : Font.Normal
                    }

                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: (cell.index + 1) + "/" + grid.count
                        color: "#FF94A3B8"
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
}
