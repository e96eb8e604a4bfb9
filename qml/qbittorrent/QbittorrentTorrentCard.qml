pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App

// One torrent of the list: name, run/stop, a menu with delete, progress, status line, category
// and the selection mark. Taps and long presses go to the page.
Rectangle {
    id: card
    objectName: "torrentCard"

    required property string hash
    required property string name
    required property double progress
    required property string statusText
    required property string category
    required property bool stopped
    required property bool selected

    signal tapped
    signal longPressed
    signal toggleClicked
    signal deleteClicked

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: selected ? Qt.rgba(App.brand.primary.r, App.brand.primary.g, App.brand.primary.b, App.brand.dark ? 0.28 : 0.22)
                    : App.brand.surface
    border.width: 1
    border.color: selected ? App.brand.primary : App.brand.cardOutline

    // A long press selects, as does a click with Ctrl on a computer.
    MouseArea {
        anchors.fill: parent
        onClicked: mouse => (mouse.modifiers & Qt.ControlModifier) ? card.longPressed() : card.tapped()
        onPressAndHold: card.longPressed()
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        anchors.leftMargin: 16
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Icon {
                Layout.preferredWidth: size
                Layout.preferredHeight: size
                visible: card.selected
                glyph: "check-circle"
                size: 20
                color: App.brand.primary
            }
            Label {
                Layout.fillWidth: true
                text: card.name
                maximumLineCount: 2
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                elide: Text.ElideRight
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            QbittorrentIconButton {
                objectName: "toggleButton"
                iconName: card.stopped ? "play" : "pause"
                tooltip: App.strings.text(card.stopped ? "resume" : "pause")
                onClicked: card.toggleClicked()
            }
            QbittorrentIconButton {
                id: moreButton
                iconName: "more"
                onClicked: menu.open()
                QbittorrentMenu {
                    id: menu
                    objectName: "cardMenu"
                    // Below the button, its right edge on the button's.
                    x: moreButton.width - width
                    y: moreButton.height
                    MenuItem {
                        text: App.strings.text("delete")
                        onTriggered: card.deleteClicked()
                    }
                }
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            value: card.progress
        }
        Label {
            Layout.fillWidth: true
            text: card.statusText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: App.brand.onSurfaceVariant
        }
        Rectangle {
            visible: card.category.length > 0
            implicitWidth: categoryText.implicitWidth + 20
            implicitHeight: 26
            radius: 8
            color: "transparent"
            border.color: App.brand.chipOutline
            Label {
                id: categoryText
                anchors.centerIn: parent
                text: card.category
                font.pixelSize: 12
            }
        }
    }
}
