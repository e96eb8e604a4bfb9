pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Vault

// Stands where the home shell goes while the vault is unlocked; it can only lock.
Item {
    id: root

    required property VaultGate gate

    ToolBar {
        id: bar
        width: parent.width
        Material.background: App.brand.background
        Material.elevation: 0

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 4
            BrandSymbol {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
            }
            Label {
                Layout.fillWidth: true
                text: "Oakharbor"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            OutlinedButton {
                outlined: false
                text: App.strings.text("lock_velmora")
                onClicked: root.gate._lock()
            }
        }
    }

    Label {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: App.strings.text("home")
        font.pixelSize: 22
        color: App.brand.onSurfaceVariant
    }
}
