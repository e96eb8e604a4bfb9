import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Update

// The title row of the settings dialog with the check button at its end, as the dialog places it.
Item {
    id: root

    required property PublicUpdateCheckButton controller

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 48
        width: Math.min(parent.width - 32, 620)
        height: 88
        radius: App.brand.cardRadius
        color: App.brand.surface
        border.color: App.brand.cardOutline

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 16
            spacing: 12

            Icon {
                glyph: "settings"
                color: App.brand.primary
            }
            Label {
                Layout.fillWidth: true
                text: App.strings.text("settings_title")
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            PublicUpdateCheckButtonView {
                controller: root.controller
            }
        }
    }
}
