import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App

// The heading of a section of the settings: a line icon and a text.
RowLayout {
    id: root

    property string iconName
    property string text

    spacing: 10

    Icon {
        glyph: root.iconName
        size: 20
        color: App.brand.primary
    }
    Label {
        Layout.fillWidth: true
        text: root.text
        wrapMode: Text.Wrap
        font.pixelSize: 16
        font.weight: Font.DemiBold
    }
}
