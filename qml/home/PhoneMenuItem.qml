import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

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
            color: item.enabled ? App.brand.chromeIcon : App.brand.chromeIconDisabled
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            color: item.enabled ? App.brand.chromeText : App.brand.chromeIconDisabled
            font.pixelSize: 15
        }
    }
}
