import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// The page background and the Material settings of the brand theme of the moment; everything
// placed inside inherits them. Material.background stays unset on purpose: the Material 2 style
// derives the colour of (highlighted) buttons from it when it is set.
Rectangle {
    id: root

    color: App.brand.background
    Behavior on color {
        ColorAnimation { duration: App.brand.themeAnimation }
    }

    Material.theme: App.brand.dark ? Material.Dark : Material.Light
    Material.primary: App.brand.primary
    Material.accent: App.brand.primary
    Material.foreground: App.brand.onSurface
}
