pragma ComponentBehavior: Bound
import QtCore
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Vault

// Draws the open dialog of a transfer screen (the page or the setup screen) and forwards the
// user's answers to it. The dialogs' state and decisions live in their controllers.
Item {
    id: root

    required property TransferDialogHost host
    readonly property TransferDialog current: root.host ? root.host.current : null

    // Re-authentication before sharing.
    TransferDialogFrame {
        id: passwordDialog
        objectName: "transferPasswordDialog"
        readonly property TransferPasswordDialog model: root.current as TransferPasswordDialog
        property bool obscured: true
        visible: model !== null
        title: App.strings.text("authorize_sharing")
        onOpened: passwordField.forceActiveFocus()

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: App.strings.text("reauthenticate_help")
                wrapMode: Text.Wrap
            }
            PasswordField {
                id: passwordField
                Layout.fillWidth: true
                label: App.strings.text("master_password")
                text: passwordDialog.model ? passwordDialog.model.password : ""
                obscured: passwordDialog.obscured
                onEdited: value => { if (passwordDialog.model) passwordDialog.model.password = value }
                onToggle: passwordDialog.obscured = !passwordDialog.obscured
                onSubmitted: if (passwordDialog.model) passwordDialog.model.accept()
            }
        }
        buttons: [
            OutlinedButton {
                outlined: false
                text: App.strings.text("cancel")
                onClicked: passwordDialog.model.reject()
            },
            FilledButton {
                text: App.strings.text("continue")
                onClicked: passwordDialog.model.accept()
            }
        ]
    }

    // What to share.
    TransferDialogFrame {
        id: contentDialog
        objectName: "transferContentDialog"
        readonly property TransferContentDialog model: root.current as TransferContentDialog
        visible: model !== null
        title: App.strings.text("transfer_contents")

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            TransferCheckRow {
                Layout.fillWidth: true
                title: contentDialog.model ? App.strings.format("credentials_count", {count: contentDialog.model.credentialCount}) : ""
                checked: contentDialog.model ? contentDialog.model.includeCredentials : false
                onToggled: checked => contentDialog.model.includeCredentials = checked
            }
            TransferCheckRow {
                Layout.fillWidth: true
                title: App.strings.text("velmora_configuration")
                subtitle: App.strings.text("configuration_transfer_help")
                checked: contentDialog.model ? contentDialog.model.includeConfiguration : false
                onToggled: checked => contentDialog.model.includeConfiguration = checked
            }
            TransferCheckRow {
                Layout.fillWidth: true
                enabled: contentDialog.model ? contentDialog.model.agentAvailable : false
                title: App.strings.text("homepage_management_access")
                subtitle: App.strings.text(contentDialog.model && contentDialog.model.agentAvailable ? "encrypted_agent_access"
                                                                                                     : "no_homepage_access")
                checked: contentDialog.model ? contentDialog.model.includeAgent : false
                onToggled: checked => contentDialog.model.includeAgent = checked
            }
        }
        buttons: [
            OutlinedButton {
                outlined: false
                text: App.strings.text("cancel")
                onClicked: contentDialog.model.reject()
            },
            FilledButton {
                text: App.strings.text("continue")
                enabled: contentDialog.model ? contentDialog.model.canContinue : false
                onClicked: contentDialog.model.accept()
            }
        ]
    }

    // The QR code of an invitation.
    TransferDialogFrame {
        id: qrDialog
        objectName: "transferQrDialog"
        readonly property TransferQrDialog model: root.current as TransferQrDialog
        visible: model !== null
        preferredWidth: 420
        title: model ? App.strings.text(model.title) : ""

        ColumnLayout {
            id: qrColumn
            Layout.fillWidth: true
            spacing: 10

            // Dark modules on a white square with a 12-unit margin, in either theme. The code is
            // scaled by a whole number so that every module has the same size.
            Rectangle {
                id: qrSquare
                objectName: "qrSquare"
                readonly property int modules: qrDialog.model && qrDialog.model.moduleCount > 0
                                               ? qrDialog.model.moduleCount : 1
                readonly property int codeSide: Math.max(modules, Math.floor((Math.min(qrColumn.width, 300) - 24)
                                                                             / modules) * modules)
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: codeSide + 24
                Layout.preferredHeight: codeSide + 24
                color: "white"
                radius: 4
                Image {
                    anchors.centerIn: parent
                    width: qrSquare.codeSide
                    height: qrSquare.codeSide
                    source: qrDialog.model ? qrDialog.model.qrImage : ""
                    smooth: false
                    cache: false
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qrDialog.model ? App.strings.text(qrDialog.model.help) : ""
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "qrCountdown"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.weight: Font.DemiBold
                color: qrDialog.model && qrDialog.model.secondsLeft > 0 ? App.brand.primary : App.brand.error
                text: !qrDialog.model ? ""
                      : qrDialog.model.secondsLeft > 0 ? App.strings.format("transfer_time_left", {time: qrDialog.model.timeLeft})
                                                       : App.strings.text("qr_expired")
            }
            TextEdit {
                Layout.fillWidth: true
                visible: qrDialog.model ? qrDialog.model.showEndpoint : false
                horizontalAlignment: Text.AlignHCenter
                readOnly: true
                selectByMouse: true
                wrapMode: Text.Wrap
                color: App.brand.onSurfaceVariant
                selectionColor: App.brand.primary
                font.pixelSize: 12
                text: qrDialog.model ? App.strings.format("transfer_endpoint", {endpoint: qrDialog.model.endpoint}) : ""
            }
            // Selectable: the path of a saved picture is there to be copied.
            TextEdit {
                Layout.fillWidth: true
                visible: text.length > 0
                horizontalAlignment: Text.AlignHCenter
                readOnly: true
                selectByMouse: true
                text: qrDialog.model && qrDialog.model.notice.length > 0
                      ? App.strings.format(qrDialog.model.notice, {path: qrDialog.model.savedPath}) : ""
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.pixelSize: 12
                color: App.brand.onSurfaceVariant
                selectionColor: App.brand.primary
            }
            // For another desktop, which has no camera to point at this screen.
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                OutlinedButton {
                    outlined: false
                    iconName: "copy"
                    text: App.strings.text("copy_transfer_link")
                    onClicked: qrDialog.model.copyLink()
                }
                OutlinedButton {
                    outlined: false
                    iconName: "save"
                    text: App.strings.text("save_qr_image")
                    onClicked: qrDialog.model.saveImage()
                }
            }
        }
        buttons: [
            OutlinedButton {
                visible: qrDialog.model ? qrDialog.model.canOpenFirewallSettings : false
                outlined: false
                iconName: "shield"
                text: App.strings.text("open_firewall_settings")
                onClicked: qrDialog.model.openFirewallSettings()
            },
            OutlinedButton {
                objectName: "qrCancel"
                text: App.strings.text("cancel")
                onClicked: qrDialog.model.reject()
            }
        ]
    }

    // What a received bundle holds, and what of it to import.
    TransferDialogFrame {
        id: importDialog
        objectName: "transferImportDialog"
        readonly property TransferImportDialog model: root.current as TransferImportDialog
        visible: model !== null
        title: App.strings.text("import_vault_question")

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: importDialog.model ? App.strings.format("import_summary", {total: importDialog.model.total,
                                                                                newCount: importDialog.model.newCount,
                                                                                updated: importDialog.model.updated}) : ""
            }
            TransferCheckRow {
                Layout.fillWidth: true
                visible: importDialog.model ? importDialog.model.hasAgent : false
                title: App.strings.text("import_homepage_access")
                subtitle: App.strings.text(importDialog.model && importDialog.model.agentReplaces ? "replace_homepage_access"
                                                                                                  : "add_homepage_access")
                checked: importDialog.model ? importDialog.model.importAgent : false
                onToggled: checked => importDialog.model.importAgent = checked
            }
            TransferCheckRow {
                Layout.fillWidth: true
                visible: importDialog.model ? importDialog.model.hasConfiguration : false
                title: App.strings.text("import_configuration")
                subtitle: App.strings.text("replace_configuration_help")
                checked: importDialog.model ? importDialog.model.importConfiguration : false
                onToggled: checked => importDialog.model.importConfiguration = checked
            }
        }
        buttons: [
            OutlinedButton {
                outlined: false
                text: App.strings.text("cancel")
                onClicked: importDialog.model.reject()
            },
            FilledButton {
                text: App.strings.text("import")
                enabled: importDialog.model ? importDialog.model.canImport : false
                onClicked: importDialog.model.accept()
            }
        ]
    }

    // The setup screen's import: how the other device takes part.
    TransferDialogFrame {
        id: instructionsDialog
        objectName: "transferInstructionsDialog"
        readonly property TransferInstructionsDialog model: root.current as TransferInstructionsDialog
        visible: model !== null
        title: App.strings.text("import_from_device")

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10
            Label {
                Layout.fillWidth: true
                text: App.strings.text("source_scan_receive_steps")
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: App.strings.text("same_network_help")
                wrapMode: Text.Wrap
                color: App.brand.onSurfaceVariant
            }
            OutlinedButton {
                objectName: "instructionsScan"
                Layout.fillWidth: true
                iconName: "scan"
                text: App.strings.text("scan_velmora_qr")
                onClicked: instructionsDialog.model.chooseScan()
            }
        }
        buttons: [
            OutlinedButton {
                outlined: false
                text: App.strings.text("cancel")
                onClicked: instructionsDialog.model.reject()
            },
            FilledButton {
                iconName: "qr-code"
                text: App.strings.text("show_receive_qr")
                onClicked: instructionsDialog.model.accept()
            }
        ]
    }

    // Reading another device's code on a desktop: its link, or a picture of it.
    TransferDialogFrame {
        id: scanDialog
        objectName: "transferScanDialog"
        readonly property TransferScanDialog model: root.current as TransferScanDialog
        visible: model !== null
        title: App.strings.text("scan_velmora_qr")
        onOpened: linkField.forceActiveFocus()
        // A picture dropped from the file manager is read at once.
        acceptsDrops: true
        onFilesDropped: urls => scanDialog.model.openImage(urls[0])

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10
            Label {
                Layout.fillWidth: true
                text: App.strings.text("source_show_qr_steps")
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: App.strings.text("transfer_link_help")
                wrapMode: Text.Wrap
                color: App.brand.onSurfaceVariant
            }
            BrandTextField {
                id: linkField
                objectName: "transferLinkField"
                Layout.fillWidth: true
                label: App.strings.text("transfer_link")
                text: scanDialog.model ? scanDialog.model.link : ""
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onTextEdited: scanDialog.model.link = text
                onAccepted: scanDialog.model.accept()
            }
            OutlinedButton {
                Layout.fillWidth: true
                iconName: "image"
                text: App.strings.text("open_qr_image")
                onClicked: openImageDialog.open()
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: scanDialog.model && scanDialog.model.error.length > 0 ? App.strings.error(scanDialog.model.error) : ""
                color: App.brand.error
                wrapMode: Text.Wrap
            }
        }
        buttons: [
            OutlinedButton {
                outlined: false
                text: App.strings.text("cancel")
                onClicked: scanDialog.model.reject()
            },
            FilledButton {
                text: App.strings.text("continue")
                enabled: scanDialog.model ? scanDialog.model.canContinue : false
                onClicked: scanDialog.model.accept()
            }
        ]
    }

    FileDialog {
        id: openImageDialog
        fileMode: FileDialog.OpenFile
        currentFolder: StandardPaths.writableLocation(StandardPaths.PicturesLocation)
        nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
        onAccepted: if (scanDialog.model) scanDialog.model.openImage(selectedFile)
    }
}
