import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor.App

// The frame of the transfer dialogs: a brand card over a dimmed screen, which only its own
// buttons close (a click beside it must not throw a transfer away). An item of the scene rather
// than a popup, so that the system's file dialogs it opens always come above it.
Item {
    id: frame

    property string title
    property int preferredWidth: 480
    default property alias content: body.data
    property alias buttons: buttonRow.data

    // Files dropped anywhere on the dialog, when it takes them.
    property bool acceptsDrops: false

    // The dialog has just appeared: the moment to give a field the keyboard.
    signal opened()
    signal filesDropped(var urls)

    anchors.fill: parent
    visible: false
    onVisibleChanged: if (visible) frame.opened()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        // Nothing under the dimmed screen is reached: no click, no wheel, no hover.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(frame.width - 32, frame.preferredWidth)
        height: Math.min(frame.height - 32, layout.implicitHeight + 48)
        radius: App.brand.cardRadius
        color: App.brand.surface
        border.color: App.brand.cardOutline

        ColumnLayout {
            id: layout
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16

            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: frame.title
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Flickable {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: body.implicitHeight
                contentHeight: body.implicitHeight
                interactive: contentHeight > height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: body
                    width: parent.width
                    spacing: 12
                }
            }
            RowLayout {
                id: buttonRow
                Layout.alignment: Qt.AlignRight
                spacing: 8
            }
        }
    }

    DropArea {
        anchors.fill: parent
        enabled: frame.acceptsDrops
        onDropped: drop => {
            if (drop.hasUrls)
                frame.filesDropped(drop.urls)
        }
    }
}
