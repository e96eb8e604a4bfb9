// The Loader below reaches its components through the file scope, so this file keeps the default
// (unbound) component behaviour: Qt 6.4 refuses to instantiate bound inline components in a Loader.
import QtCore
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Vault

// The dialogs of the transfer screens (the page and the setup screen), for the dialog host: a
// title, the dialog's body (scrolling when the window is too short for it) and its buttons. The
// dialogs' state and decisions live in their controllers; Cancel closes the dialog, as Escape does.
Item {
    id: root

    required property TransferDialog dialog

    implicitWidth: (dialog as TransferQrDialog) !== null ? 420 : 480
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        sourceComponent: (root.dialog as TransferPasswordDialog) !== null ? passwordView
                       : (root.dialog as TransferContentDialog) !== null ? contentView
                       : (root.dialog as TransferQrDialog) !== null ? qrView
                       : (root.dialog as TransferImportDialog) !== null ? importView
                       : (root.dialog as TransferInstructionsDialog) !== null ? instructionsView
                       : (root.dialog as TransferScanDialog) !== null ? scanView : null
    }

    component Frame: Item {
        id: frame

        property string title
        default property alias content: body.data
        property alias buttons: buttonRow.data
        property alias spacing: body.spacing
        // Files dropped on the dialog, when it takes them.
        property bool acceptsDrops: false

        signal filesDropped(var urls)

        implicitHeight: layout.implicitHeight + 48

        ColumnLayout {
            id: layout
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16

            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: frame.title
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Flickable {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: body.implicitHeight
                contentHeight: body.implicitHeight
                interactive: contentHeight > height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: body
                    width: parent.width
                    spacing: 12
                }
            }
            RowLayout {
                id: buttonRow
                Layout.alignment: Qt.AlignRight
                spacing: 8
            }
        }
        DropArea {
            anchors.fill: parent
            enabled: frame.acceptsDrops
            onDropped: drop => {
                if (drop.hasUrls)
                    frame.filesDropped(drop.urls)
            }
        }
    }

    component CancelButton: OutlinedButton {
        outlined: false
        text: App.strings.text("cancel")
    }

    // Re-authentication before sharing.
    Component {
        id: passwordView
        Frame {
            id: password
            readonly property TransferPasswordDialog model: root.dialog as TransferPasswordDialog
            property bool obscured: true
            title: App.strings.text("authorize_sharing")

            Label {
                Layout.fillWidth: true
                text: App.strings.text("reauthenticate_help")
                wrapMode: Text.Wrap
            }
            PasswordField {
                Layout.fillWidth: true
                label: App.strings.text("master_password")
                text: password.model.password
                obscured: password.obscured
                onEdited: value => password.model.password = value
                onToggle: password.obscured = !password.obscured
                onSubmitted: password.model.accept()
                Component.onCompleted: forceActiveFocus()
            }
            buttons: [
                CancelButton {
                    onClicked: password.model.reject()
                },
                FilledButton {
                    text: App.strings.text("continue")
                    onClicked: password.model.accept()
                }
            ]
        }
    }

    // What to share.
    Component {
        id: contentView
        Frame {
            id: sharing
            spacing: 8
            readonly property TransferContentDialog model: root.dialog as TransferContentDialog
            title: App.strings.text("transfer_contents")

            TransferCheckRow {
                Layout.fillWidth: true
                title: App.strings.format("credentials_count", {count: sharing.model.credentialCount})
                checked: sharing.model.includeCredentials
                onToggled: checked => sharing.model.includeCredentials = checked
            }
            TransferCheckRow {
                Layout.fillWidth: true
                title: App.strings.text("velmora_configuration")
                subtitle: App.strings.text("configuration_transfer_help")
                checked: sharing.model.includeConfiguration
                onToggled: checked => sharing.model.includeConfiguration = checked
            }
            TransferCheckRow {
                Layout.fillWidth: true
                enabled: sharing.model.agentAvailable
                title: App.strings.text("homepage_management_access")
                subtitle: App.strings.text(sharing.model.agentAvailable ? "encrypted_agent_access" : "no_homepage_access")
                checked: sharing.model.includeAgent
                onToggled: checked => sharing.model.includeAgent = checked
            }
            buttons: [
                CancelButton {
                    onClicked: sharing.model.reject()
                },
                FilledButton {
                    text: App.strings.text("continue")
                    enabled: sharing.model.canContinue
                    onClicked: sharing.model.accept()
                }
            ]
        }
    }

    // The QR code of an invitation.
    Component {
        id: qrView
        Frame {
            id: qr
            spacing: 10
            readonly property TransferQrDialog model: root.dialog as TransferQrDialog
            title: App.strings.text(qr.model.title)

            // Dark modules on a white square with a 12-unit margin, in either theme. The code is
            // scaled by a whole number so that every module has the same size.
            Rectangle {
                id: qrSquare
                objectName: "qrSquare"
                readonly property int modules: Math.max(1, qr.model.moduleCount)
                readonly property int codeSide: Math.max(modules, Math.floor((Math.min(qr.width - 48, 300) - 24)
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
                    source: qr.model.qrImage
                    smooth: false
                    cache: false
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: App.strings.text(qr.model.help)
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "qrCountdown"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.weight: Font.DemiBold
                color: qr.model.secondsLeft > 0 ? App.brand.primary : App.brand.error
                text: qr.model.secondsLeft > 0 ? App.strings.format("transfer_time_left", {time: qr.model.timeLeft})
                                               : App.strings.text("qr_expired")
            }
            TextEdit {
                Layout.fillWidth: true
                visible: qr.model.showEndpoint
                horizontalAlignment: Text.AlignHCenter
                readOnly: true
                selectByMouse: true
                wrapMode: Text.Wrap
                color: App.brand.onSurfaceVariant
                selectionColor: App.brand.primary
                font.pixelSize: 12
                text: App.strings.format("transfer_endpoint", {endpoint: qr.model.endpoint})
            }
            // Selectable: the path of a saved picture is there to be copied.
            TextEdit {
                Layout.fillWidth: true
                visible: text.length > 0
                horizontalAlignment: Text.AlignHCenter
                readOnly: true
                selectByMouse: true
                text: qr.model.notice.length > 0 ? App.strings.format(qr.model.notice, {path: qr.model.savedPath}) : ""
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
                    onClicked: qr.model.copyLink()
                }
                OutlinedButton {
                    outlined: false
                    iconName: "save"
                    text: App.strings.text("save_qr_image")
                    onClicked: qr.model.saveImage()
                }
            }
            buttons: [
                OutlinedButton {
                    visible: qr.model.canOpenFirewallSettings
                    outlined: false
                    iconName: "shield"
                    text: App.strings.text("open_firewall_settings")
                    onClicked: qr.model.openFirewallSettings()
                },
                CancelButton {
                    objectName: "qrCancel"
                    outlined: true
                    onClicked: qr.model.reject()
                }
            ]
        }
    }

    // What a received bundle holds, and what of it to import.
    Component {
        id: importView
        Frame {
            id: importing
            spacing: 8
            readonly property TransferImportDialog model: root.dialog as TransferImportDialog
            title: App.strings.text("import_vault_question")

            // Where the bundle comes from: the user can tell a device of theirs from a stranger.
            Label {
                objectName: "importSource"
                Layout.fillWidth: true
                visible: importing.model.source.length > 0
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.weight: Font.DemiBold
                text: App.strings.format("import_source", {source: importing.model.source})
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: App.strings.format("import_summary", {total: importing.model.total,
                                                            newCount: importing.model.newCount,
                                                            updated: importing.model.updated})
            }
            TransferCheckRow {
                Layout.fillWidth: true
                visible: importing.model.hasAgent
                title: App.strings.text("import_homepage_access")
                subtitle: App.strings.text(importing.model.agentReplaces ? "replace_homepage_access" : "add_homepage_access")
                checked: importing.model.importAgent
                onToggled: checked => importing.model.importAgent = checked
            }
            TransferCheckRow {
                objectName: "importConfigurationBox"
                Layout.fillWidth: true
                visible: importing.model.hasConfiguration
                title: App.strings.text("import_configuration")
                subtitle: App.strings.text("replace_configuration_help")
                checked: importing.model.importConfiguration
                onToggled: checked => importing.model.importConfiguration = checked
            }
            // Exactly what the configuration changes here, one line each; the ones that give a
            // page or a peer more than before stand out.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 44
                visible: importing.model.hasConfiguration
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    visible: importing.model.configurationChanges.length === 0
                    wrapMode: Text.Wrap
                    color: App.brand.onSurfaceVariant
                    text: App.strings.text("import_changes_nothing")
                }
                // A change that needs care is marked with a bar in the error colour and set in
                // bold; the text itself keeps the body colour, readable on both themes.
                Repeater {
                    model: importing.model.configurationChanges
                    delegate: RowLayout {
                        id: changeRow
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 8
                        Rectangle {
                            Layout.fillHeight: true
                            implicitWidth: 3
                            radius: 1.5
                            color: changeRow.modelData.warning ? App.brand.error : "transparent"
                        }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            font.pixelSize: 13
                            font.weight: changeRow.modelData.warning ? Font.DemiBold : Font.Normal
                            color: App.brand.onSurface
                            text: importing.changeText(changeRow.modelData)
                        }
                    }
                }
            }
            TransferCheckRow {
                objectName: "weakerLockBox"
                Layout.fillWidth: true
                visible: importing.model.hasConfiguration && importing.model.weakensLock
                enabled: importing.model.importConfiguration
                title: App.strings.text("import_weaker_lock")
                subtitle: App.strings.text("import_weaker_lock_help")
                checked: importing.model.acceptWeakerLock
                onToggled: checked => importing.model.acceptWeakerLock = checked
            }

            function minutesText(minutes: string): string {
                return minutes.length === 0 ? App.strings.text("never")
                                            : App.strings.format("minutes_count", {count: minutes})
            }
            function changeText(change: var): string {
                switch (change.kind) {
                case "lockOnBackground":
                    return App.strings.text(change.after === "on" ? "import_change_lock_background_on"
                                                                  : "import_change_lock_background_off")
                case "inactivity":
                    return App.strings.format("import_change_inactivity", {before: minutesText(change.before),
                                                                           after: minutesText(change.after)})
                case "homeUrl":
                case "localHomeUrl":
                    return App.strings.format(change.before.length > 0 ? "import_change_" + change.kind
                                                                       : "import_change_" + change.kind + "_new",
                                              {before: change.before, after: change.after.length > 0 ? change.after : "—"})
                case "tabs":
                    return App.strings.format("import_change_tabs", {count: change.after})
                default:
                    return App.strings.format("import_change_" + change.kind,
                                              {name: change.name, before: change.before,
                                               after: change.after.length > 0 ? change.after : "—"})
                }
            }
            buttons: [
                CancelButton {
                    onClicked: importing.model.reject()
                },
                FilledButton {
                    text: App.strings.text("import")
                    enabled: importing.model.canImport
                    onClicked: importing.model.accept()
                }
            ]
        }
    }

    // The setup screen's import: how the other device takes part.
    Component {
        id: instructionsView
        Frame {
            id: instructions
            spacing: 10
            readonly property TransferInstructionsDialog model: root.dialog as TransferInstructionsDialog
            title: App.strings.text("import_from_device")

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
                onClicked: instructions.model.chooseScan()
            }
            buttons: [
                CancelButton {
                    onClicked: instructions.model.reject()
                },
                FilledButton {
                    iconName: "qr-code"
                    text: App.strings.text("show_receive_qr")
                    onClicked: instructions.model.accept()
                }
            ]
        }
    }

    // Reading another device's code on a desktop: its link, or a picture of it.
    Component {
        id: scanView
        Frame {
            id: scan
            spacing: 10
            readonly property TransferScanDialog model: root.dialog as TransferScanDialog
            title: App.strings.text("scan_velmora_qr")
            // A picture dropped from the file manager is read at once.
            acceptsDrops: true
            onFilesDropped: urls => scan.model.openImage(urls[0])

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
                objectName: "transferLinkField"
                Layout.fillWidth: true
                label: App.strings.text("transfer_link")
                text: scan.model.link
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onTextEdited: scan.model.link = text
                onAccepted: scan.model.accept()
                Component.onCompleted: forceActiveFocus()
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
                text: scan.model.errorMessage.length > 0 ? App.strings.error(scan.model.errorMessage) : ""
                color: App.brand.error
                wrapMode: Text.Wrap
            }
            buttons: [
                CancelButton {
                    onClicked: scan.model.reject()
                },
                FilledButton {
                    text: App.strings.text("continue")
                    enabled: scan.model.canContinue
                    onClicked: scan.model.accept()
                }
            ]

            FileDialog {
                id: openImageDialog
                parentWindow: scan.Window.window
                fileMode: FileDialog.OpenFile
                currentFolder: StandardPaths.writableLocation(StandardPaths.PicturesLocation)
                nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
                onAccepted: scan.model.openImage(selectedFile)
            }
        }
    }
}
