pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

// The program's window. Its content is VelmoraApp, which the gallery also renders alone.
ApplicationWindow {
    id: root

    width: 1280
    height: 800
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    title: "Oakharbor"

    Material.theme: App.brand.dark ? Material.Dark : Material.Light
    Material.primary: App.brand.primary
    Material.accent: App.brand.primary
    Material.background: App.brand.background
    Material.foreground: App.brand.onSurface

    VelmoraApp {
        anchors.fill: parent
    }
}
