pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App
import Oakharbor.Update
import Oakharbor.Vault

// The program's window. Its content is VelmoraApp, which the gallery also renders alone.
ApplicationWindow {
    id: root

    required property VaultGate vaultGate
    required property PublicUpdateGate updateGate

    width: 1280
    height: 800
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    title: "Oakharbor"

    color: App.brand.background
    Material.theme: App.brand.dark ? Material.Dark : Material.Light
    Material.primary: App.brand.primary
    Material.accent: App.brand.primary
    Material.foreground: App.brand.onSurface

    VelmoraApp {
        anchors.fill: parent
        vaultGate: root.vaultGate
        updateGate: root.updateGate
    }
}
