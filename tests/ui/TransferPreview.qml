import QtQuick
import Oakharbor
import Oakharbor.Core
import Oakharbor.Vault

// A transfer screen (the page or the setup screen) with the dialog host over it, as the program's
// root stacks them.
Item {
    id: root

    property VaultTransferPage page: null
    property SetupScreen screen: null
    required property DialogHost dialogs

    Loader {
        anchors.fill: parent
        active: root.page !== null
        sourceComponent: VaultTransferPageView {
            page: root.page
        }
    }
    Loader {
        anchors.fill: parent
        active: root.screen !== null
        sourceComponent: SetupScreenView {
            screen: root.screen
        }
    }
    DialogHostView {
        anchors.fill: parent
        dialogs: root.dialogs
    }
}
