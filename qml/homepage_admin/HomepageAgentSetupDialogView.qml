pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.HomepageAdmin

// The agent's pairing: where the token comes from (folded at first), the pairing text, or the two
// addresses and the token; a certificate's fingerprint to compare when one waits for trust; then
// Cancel and Test and save (or Trust and connect). The content is 560 pixels wide and scrolls.
Item {
    id: root

    required property HomepageAgentSetupDialog dialog
    property bool helpOpen: false

    implicitWidth: 560 + 48
    implicitHeight: fields.implicitHeight + 48 + 68

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: fields.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            onMovementStarted: Qt.inputMethod.hide()
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: fields
                x: 24
                y: 24
                width: body.width - 48
                spacing: 12

                Label {
                    Layout.fillWidth: true
                    text: App.strings.text("homepage_manager_connection")
                    wrapMode: Text.Wrap
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    text: App.strings.text("token_local_only")
                    color: App.brand.onSurfaceVariant
                    wrapMode: Text.Wrap
                }

                // Where the token is: folded until asked for.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: helpColumn.implicitHeight
                    radius: 14
                    color: "transparent"
                    border.color: App.brand.cardOutline

                    ColumnLayout {
                        id: helpColumn
                        width: parent.width
                        spacing: 0

                        ItemDelegate {
                            objectName: "whereToken"
                            Layout.fillWidth: true
                            leftPadding: 14
                            rightPadding: 14
                            background: Item {}
                            onClicked: root.helpOpen = !root.helpOpen
                            contentItem: RowLayout {
                                spacing: 12
                                Icon {
                                    glyph: "help"
                                    color: App.brand.primary
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: App.strings.text("where_token")
                                    wrapMode: Text.Wrap
                                    font.weight: Font.Medium
                                }
                                Icon {
                                    glyph: root.helpOpen ? "chevron-down" : "chevron-right"
                                    color: App.brand.onSurfaceVariant
                                }
                            }
                        }
                        ColumnLayout {
                            objectName: "tokenHelp"
                            Layout.fillWidth: true
                            Layout.leftMargin: 14
                            Layout.rightMargin: 14
                            Layout.bottomMargin: 14
                            visible: root.helpOpen
                            spacing: 10
                            Label {
                                Layout.fillWidth: true
                                text: App.strings.text("token_generated_help")
                                wrapMode: Text.Wrap
                            }
                            TextEdit {
                                Layout.fillWidth: true
                                text: App.strings.text("unraid_path")
                                readOnly: true
                                selectByMouse: true
                                wrapMode: Text.WrapAnywhere
                                color: App.brand.onSurface
                                selectionColor: App.brand.primary
                                selectedTextColor: App.brand.onPrimary
                                font.family: "monospace"
                                font.pixelSize: 13
                            }
                            Label {
                                Layout.fillWidth: true
                                text: App.strings.text("token_copy_help")
                                color: App.brand.onSurfaceVariant
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }

                Label {
                    Layout.fillWidth: true
                    text: App.strings.text("agent_pairing_help")
                    color: App.brand.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
                PasswordField {
                    objectName: "agentPairingField"
                    Layout.fillWidth: true
                    enabled: !root.dialog.busy
                    label: App.strings.text("agent_pairing_text")
                    text: root.dialog.pairingText
                    obscured: root.dialog.tokenHidden
                    onEdited: value => root.dialog.pairingText = value
                    onToggle: root.dialog.toggleToken()
                    onSubmitted: root.dialog.testAndSave()
                }
                BrandTextField {
                    objectName: "agentLocalField"
                    Layout.fillWidth: true
                    enabled: !root.dialog.busy
                    label: App.strings.text("companion_local_address")
                    text: root.dialog.localUrl
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: root.dialog.localUrl = text
                }
                BrandTextField {
                    objectName: "agentHttpsField"
                    Layout.fillWidth: true
                    enabled: !root.dialog.busy
                    label: App.strings.text("companion_https_address")
                    text: root.dialog.url
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: root.dialog.url = text
                }
                PasswordField {
                    objectName: "agentTokenField"
                    Layout.fillWidth: true
                    enabled: !root.dialog.busy
                    label: App.strings.text("access_token")
                    text: root.dialog.token
                    obscured: root.dialog.tokenHidden
                    onEdited: value => root.dialog.token = value
                    onToggle: root.dialog.toggleToken()
                    onSubmitted: root.dialog.testAndSave()
                }
                // A certificate this device does not trust yet: its fingerprint, to compare with the
                // one the agent printed.
                Rectangle {
                    objectName: "agentFingerprint"
                    Layout.fillWidth: true
                    visible: root.dialog.pendingFingerprint !== ""
                    implicitHeight: fingerprintColumn.implicitHeight + 28
                    radius: 14
                    color: "transparent"
                    border.color: root.dialog.pendingReplaces ? App.brand.error : App.brand.cardOutline

                    ColumnLayout {
                        id: fingerprintColumn
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 8
                        Label {
                            Layout.fillWidth: true
                            text: App.strings.text(root.dialog.pendingReplaces ? "agent_fingerprint_changed"
                                                                               : "agent_fingerprint_confirm")
                            color: root.dialog.pendingReplaces ? App.brand.error : App.brand.onSurface
                            wrapMode: Text.Wrap
                        }
                        Label {
                            Layout.fillWidth: true
                            text: root.dialog.pendingAddress
                            color: App.brand.onSurfaceVariant
                            wrapMode: Text.WrapAnywhere
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            text: root.dialog.pendingFingerprint
                            readOnly: true
                            selectByMouse: true
                            wrapMode: Text.Wrap
                            color: App.brand.onSurface
                            selectionColor: App.brand.primary
                            selectedTextColor: App.brand.onPrimary
                            font.family: "monospace"
                            font.pixelSize: 14
                        }
                    }
                }
                Label {
                    objectName: "agentError"
                    Layout.fillWidth: true
                    visible: root.dialog.errorMessage !== ""
                    text: App.strings.error(root.dialog.errorMessage)
                    color: App.brand.error
                    wrapMode: Text.Wrap
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 0
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                outlined: false
                enabled: !root.dialog.busy
                text: App.strings.text("cancel")
                onClicked: root.dialog.close()
            }
            FilledButton {
                objectName: "testAndSave"
                enabled: !root.dialog.busy
                busy: root.dialog.busy
                iconName: "link"
                text: App.strings.text(root.dialog.pendingFingerprint !== "" ? "trust_and_connect" : "test_and_save")
                onClicked: root.dialog.pendingFingerprint !== "" ? root.dialog.confirmFingerprint()
                                                                 : root.dialog.testAndSave()
            }
        }
    }
}
