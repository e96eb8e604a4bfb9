import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// The frame of the transfer dialogs: a modal brand card with a plain title, which only its own
// buttons close (a click beside it must not throw a transfer away).
Dialog {
    id: frame

    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 480, 480)
    modal: true
    closePolicy: Popup.NoAutoClose
    // Popups live in the window's overlay, outside the brand frame: the theme is set here.
    Material.theme: App.brand.dark ? Material.Dark : Material.Light
    Material.primary: App.brand.primary
    Material.accent: App.brand.primary
    Material.foreground: App.brand.onSurface
    Material.background: App.brand.surface
    background: Rectangle {
        radius: App.brand.cardRadius
        color: App.brand.surface
        border.color: App.brand.cardOutline
    }
    // The style's header paints square top corners over the rounded card: a plain title.
    header: Label {
        text: frame.title
        visible: text.length > 0
        wrapMode: Text.Wrap
        padding: 24
        bottomPadding: 0
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
}
