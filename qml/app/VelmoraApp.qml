pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

// The root of the screen tree: the update gate holding the vault gate, with the prompt host
// and the short-message bar above everything. Colours follow the brand theme of the moment.
Rectangle {
    id: root

    color: App.brand.background
    Behavior on color {
        ColorAnimation { duration: App.brand.themeAnimation }
    }

    Material.theme: App.brand.dark ? Material.Dark : Material.Light
    Material.primary: App.brand.primary
    Material.accent: App.brand.primary
    Material.background: App.brand.background
    Material.foreground: App.brand.onSurface

    PublicUpdateGate {
        anchors.fill: parent

        VaultGate {
            anchors.fill: parent
        }
    }

    PromptHost {
        anchors.fill: parent
        prompts: App.prompts
    }

    SnackBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        channel: App.messages
    }
}
