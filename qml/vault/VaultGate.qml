pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App

// Decides between setup, unlock and the home shell. Until the vault exists in this build it
// shows the brand and the welcome text, so the frame, theme and language can be seen.
Item {
    id: root

    Pane {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 520)
        padding: 32
        Material.elevation: App.brand.cardElevation
        Material.background: App.brand.surface
        background: Rectangle {
            radius: App.brand.cardRadius
            color: App.brand.surface
            border.color: App.brand.cardOutline
            border.width: 1
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 16

            BrandSymbol {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: App.strings.text("welcome")
                font.pixelSize: 26
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                color: App.brand.onSurface
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: App.strings.text("protect_vault")
                wrapMode: Text.Wrap
                color: App.brand.onSurfaceVariant
            }
        }
    }
}
