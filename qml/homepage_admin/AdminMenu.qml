import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// A menu of plain entries, drawn by hand: the style's elevated background needs shader effects.
Menu {
    background: Rectangle {
        implicitWidth: 220
        radius: 12
        color: App.brand.surface
        border.color: App.brand.cardOutline
    }
}
