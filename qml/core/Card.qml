import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// A brand card: the surface colour, corner radius 20, a faint outline.
Pane {
    id: root

    padding: 28
    Material.background: App.brand.surface
    Material.elevation: App.brand.cardElevation
    background: Rectangle {
        radius: App.brand.cardRadius
        color: App.brand.surface
        border.color: App.brand.cardOutline
        border.width: 1
    }
}
