pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Vault

// First start: the dashboard address, then a new master password.
Item {
    id: root

    required property SetupScreen screen

    // Each step's first field takes the keyboard as soon as the step shows.
    Connections {
        target: root.screen
        function onStepChanged() {
            if (root.screen.step === 0)
                address.forceActiveFocus()
            else
                master.forceActiveFocus()
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.implicitHeight + 48)
        clip: true

        Card {
            id: card
            anchors.centerIn: parent
            width: Math.min(root.width - 32, 620)

            ColumnLayout {
                anchors.fill: parent
                spacing: 14

                BrandSymbol {
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: App.strings.text(root.screen.step === 0 ? "welcome" : "protect_vault")
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    text: App.strings.format("step", {current: root.screen.step + 1, total: 2})
                    color: App.brand.onSurfaceVariant
                }
                // The demo: what runs, that it is thrown away, and what the password guards there.
                Rectangle {
                    objectName: "demoBanner"
                    visible: root.screen.demo
                    Layout.fillWidth: true
                    implicitHeight: demoText.implicitHeight + 24
                    radius: App.brand.fieldRadius
                    color: Qt.alpha(App.brand.primary, 0.12)
                    border.color: App.brand.primary
                    Label {
                        id: demoText
                        anchors.fill: parent
                        anchors.margins: 12
                        wrapMode: Text.Wrap
                        text: "<b>" + App.strings.text("demo_banner_title") + "</b><br>"
                              + App.strings.text("demo_banner_text")
                    }
                }

                // Step 0: the address.
                // A demo's vault is made here: Continue is its one way on.
                FilledButton {
                    objectName: "importButton"
                    visible: root.screen.step === 0 && !root.screen.demo
                    Layout.fillWidth: true
                    enabled: !root.screen.busy && root.screen.canImport
                    iconName: "inbox"
                    text: App.strings.text("import_from_device")
                    onClicked: root.screen.importFromDevice()
                }
                RowLayout {
                    visible: root.screen.step === 0 && !root.screen.demo
                    Layout.fillWidth: true
                    Rectangle { Layout.fillWidth: true; height: 1; color: App.brand.divider }
                    Label { text: App.strings.text("or_manual_setup"); color: App.brand.onSurfaceVariant }
                    Rectangle { Layout.fillWidth: true; height: 1; color: App.brand.divider }
                }
                Label {
                    visible: root.screen.step === 0
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: App.strings.text("homepage_address_intro")
                }
                BrandTextField {
                    id: address
                    visible: root.screen.step === 0
                    Layout.fillWidth: true
                    label: App.strings.text("homepage_address")
                    text: root.screen.address
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    onTextEdited: root.screen.address = text
                    onAccepted: root.screen.continueSetup()
                    Component.onCompleted: forceActiveFocus()
                }
                // The demo's dashboard is filled in, and a demo searches no network.
                OutlinedButton {
                    visible: root.screen.step === 0 && !root.screen.demo
                    Layout.fillWidth: true
                    enabled: !root.screen.discovering && root.screen.canDiscover
                    busy: root.screen.discovering
                    text: root.screen.discovering && root.screen.discoveryProgress.length > 0
                          ? App.strings.text("discover_homepage") + "  " + root.screen.discoveryProgress
                          : App.strings.text("discover_homepage")
                    onClicked: root.screen.discoverHomepage()
                }

                // Step 1: the master password.
                Label {
                    visible: root.screen.step === 1 && !root.screen.hasImportedBundle
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: App.strings.text("master_warning")
                }
                // Step 1 after an import: the same password as on the source, and what came over.
                Label {
                    visible: root.screen.step === 1 && root.screen.hasImportedBundle
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: App.strings.text("enter_source_master_password")
                }
                // Also on step 0, where a bundle without its configuration waits for the address.
                Label {
                    objectName: "importSummary"
                    visible: root.screen.hasImportedBundle
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: App.brand.primary
                    text: App.strings.format("migration_found_summary", {credentials: root.screen.importedCredentials,
                                                                         tabs: root.screen.importedTabs,
                                                                         services: root.screen.importedServices})
                }
                PasswordField {
                    id: master
                    objectName: "masterField"
                    visible: root.screen.step === 1
                    Layout.fillWidth: true
                    label: App.strings.text("master_password")
                    text: root.screen.master
                    obscured: root.screen.obscured
                    onEdited: value => root.screen.master = value
                    onToggle: root.screen.toggleObscured()
                    onSubmitted: confirmation.forceActiveFocus()
                }
                // The field's helper text, right under it.
                Label {
                    objectName: "masterHelp"
                    visible: root.screen.step === 1
                    Layout.fillWidth: true
                    Layout.topMargin: -8
                    leftPadding: 14
                    text: App.strings.text("minimum_12")
                    color: App.brand.onSurfaceVariant
                    font.pixelSize: 12
                }
                PasswordField {
                    id: confirmation
                    objectName: "confirmationField"
                    visible: root.screen.step === 1
                    Layout.fillWidth: true
                    label: App.strings.text("confirm_master")
                    text: root.screen.confirmation
                    obscured: root.screen.obscured
                    onEdited: value => root.screen.confirmation = value
                    onToggle: root.screen.toggleObscured()
                    onSubmitted: if (!root.screen.busy) root.screen.create()
                }

                Label {
                    Layout.fillWidth: true
                    visible: root.screen.errorMessage.length > 0
                    text: App.strings.error(root.screen.errorMessage)
                    color: App.brand.error
                    wrapMode: Text.Wrap
                }

                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    OutlinedButton {
                        visible: root.screen.step === 1
                        outlined: false
                        enabled: !root.screen.busy
                        text: App.strings.text("back")
                        onClicked: root.screen.back()
                    }
                    FilledButton {
                        enabled: !root.screen.busy
                        busy: root.screen.busy
                        text: App.strings.text(root.screen.step === 0 ? "continue" : "create_vault")
                        onClicked: root.screen.step === 0 ? root.screen.continueSetup() : root.screen.create()
                    }
                }
            }
        }
    }
}
