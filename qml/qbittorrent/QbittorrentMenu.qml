import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// A menu of the torrent pages. It lives in the window's overlay, outside the brand frame, and
// the style's own background needs shader effects: theme and background are set here. Its
// margins keep it inside the window, whatever the place of the button that opens it.
Menu {
    margins: 8
    Material.theme: App.brand.dark ? Material.Dark : Material.Light
    Material.primary: App.brand.primary
    Material.accent: App.brand.primary
    Material.foreground: App.brand.onSurface
    background: Rectangle {
        implicitWidth: 220
        radius: 8
        color: App.brand.surface
        border.color: App.brand.cardOutline
    }
}
