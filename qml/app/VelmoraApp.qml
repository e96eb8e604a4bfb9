pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App
import Oakharbor.Update
import Oakharbor.Vault

// The root of the screen tree: the update gate holding the vault gate, with the dialog host, the
// prompt host and the short-message bar above everything. Colours follow the brand theme of the
// moment.
BrandFrame {
    id: root

    required property VaultGate vaultGate
    // Made by the program; none in views rendered alone.
    property PublicUpdateGate updateGate: null

    PublicUpdateGateView {
        anchors.fill: parent
        gate: root.updateGate

        VaultGateView {
            anchors.fill: parent
            gate: root.vaultGate
        }
    }

    // Under the prompts: a question asked from a dialog shows over it.
    DialogHostView {
        anchors.fill: parent
        dialogs: App.dialogs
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
