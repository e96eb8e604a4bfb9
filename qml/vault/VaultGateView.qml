// Loader components reach the gate through the file scope, so this file keeps the default
// (unbound) component behaviour: Qt 6.4 refuses to instantiate bound inline components in a Loader.
import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App
import Oakharbor.Home
import Oakharbor.Vault

// Draws what the gate decides: a wait, setup, unlock, or the home shell.
Item {
    id: root

    required property VaultGate gate

    Component.onCompleted: root.gate.watchWindow(root.Window.window)

    BusyIndicator {
        anchors.centerIn: parent
        visible: root.gate.state === VaultGate.Inspecting
        running: visible
    }

    Loader {
        anchors.fill: parent
        active: root.gate.state === VaultGate.Setup && root.gate.setup !== null
        sourceComponent: SetupScreenView {
            screen: root.gate.setup
        }
    }

    Loader {
        anchors.fill: parent
        active: root.gate.state === VaultGate.Locked && root.gate.unlock !== null
        sourceComponent: UnlockScreenView {
            screen: root.gate.unlock
        }
    }

    Loader {
        objectName: "shellLoader"
        anchors.fill: parent
        active: root.gate.state === VaultGate.Unlocked && root.gate.shell !== null
        sourceComponent: HomeShellView {
            shell: root.gate.shell as HomeShell
        }
    }
}
