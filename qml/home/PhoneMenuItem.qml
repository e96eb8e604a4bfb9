import QtQuick
import QtQuick.Controls.Material
import Oakharbor

// An entry of the narrow toolbar's menu: a line icon and a text.
MenuItem {
    id: item

    property string iconName

    contentItem: Row {
        spacing: 14
        leftPadding: 4
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            size: 20
            glyph: item.iconName
            color: item.enabled ? "#E5E7EB" : "#596579"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            color: item.enabled ? "#F1F5F9" : "#6B7689"
            font.pixelSize: 15
        }
    }
}
