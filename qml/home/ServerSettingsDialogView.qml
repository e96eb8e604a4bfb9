pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Home

// The settings of the shell: language, version and theme, the connection, the vault's locking,
// device unlock where the platform has it, and the display profile, with Cancel and Save. A box
// at most 620 pixels wide whose body scrolls; the whole window on narrow screens.
Item {
    id: root

    required property ServerSettingsDialog dialog
    readonly property bool full: root.dialog.fullScreen

    implicitWidth: 620
    implicitHeight: header.implicitHeight + 20 + body.contentHeight + 1 + actions.implicitHeight + 32

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The tune icon, the title and the update check; in full screen after a close button.
        RowLayout {
            id: header
            Layout.fillWidth: true
            Layout.leftMargin: root.full ? 4 : 24
            Layout.rightMargin: root.full ? 8 : 16
            Layout.topMargin: root.full ? 4 : 16
            Layout.bottomMargin: 4
            spacing: 10

            ToolButton {
                objectName: "settingsClose"
                visible: root.full
                enabled: !root.dialog.busy
                onClicked: root.dialog.close()
                contentItem: Icon {
                    glyph: "close"
                    color: App.brand.onSurface
                }
                BrandToolTip {
                    wanted: parent.hovered
                    pressed: parent.pressed
                    text: App.strings.text("cancel")
                }
            }
            Icon {
                visible: !root.full
                glyph: "tune"
                color: App.brand.primary
            }
            Label {
                Layout.fillWidth: true
                text: App.strings.text("settings_title")
                elide: Text.ElideRight
                font.pixelSize: root.full ? 20 : 22
                font.weight: Font.DemiBold
            }
            PublicUpdateCheckButtonView {}
        }

        Flickable {
            id: body
            objectName: "settingsBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: form.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            onMovementStarted: Qt.inputMethod.hide()
            ScrollBar.vertical: ScrollBar {
                policy: body.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: form
                x: root.full ? 16 : 24
                y: 8
                width: body.width - 2 * x
                spacing: 12

                SettingsDropDown {
                    objectName: "languageChoice"
                    Layout.fillWidth: true
                    readonly property var codes: App.locale.languages.map(language => language.code)
                    label: App.strings.text("language")
                    entries: App.locale.languages.map(language => language.name)
                    current: codes.indexOf(root.dialog.language)
                    onChosen: index => root.dialog.chooseLanguage(codes[index])
                }
                Label {
                    objectName: "installedVersion"
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    visible: root.dialog.version !== ""
                    text: App.strings.format("installed_version", { version: root.dialog.version })
                    color: App.brand.onSurfaceVariant
                    font.pixelSize: 13
                }
                SettingsDropDown {
                    objectName: "themeChoice"
                    Layout.fillWidth: true
                    readonly property var modes: ["system", "light", "dark"]
                    label: App.strings.text("appearance")
                    entries: [App.strings.text("theme_system"), App.strings.text("theme_light"),
                              App.strings.text("theme_dark")]
                    current: modes.indexOf(root.dialog.theme)
                    onChosen: index => root.dialog.chooseTheme(modes[index])
                }

                SettingsSectionTitle {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    iconName: "router"
                    text: App.strings.text("connection")
                }
                Label {
                    Layout.fillWidth: true
                    text: App.strings.text("tailscale_https_help")
                    wrapMode: Text.Wrap
                    color: App.brand.onSurfaceVariant
                    font.pixelSize: 13
                }
                BrandTextField {
                    objectName: "serverAddressField"
                    Layout.fillWidth: true
                    label: App.strings.text("server_address")
                    text: root.dialog.serverAddress
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: root.dialog.serverAddress = text
                    onAccepted: root.dialog.save()
                }
                Label {
                    objectName: "addressError"
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.topMargin: -6
                    visible: root.dialog.addressError !== ""
                    text: App.strings.error(root.dialog.addressError)
                    color: App.brand.error
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                }
                BrandTextField {
                    objectName: "localAddressField"
                    Layout.fillWidth: true
                    label: App.strings.text("local_homepage_optional")
                    placeholderText: text.length > 0 ? "" : activeFocus ? "http://192.168.1.10:3000/" : label
                    text: root.dialog.localAddress
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: root.dialog.localAddress = text
                    onAccepted: root.dialog.save()
                }
                SettingsSwitchRow {
                    objectName: "automaticNetworkSwitch"
                    Layout.fillWidth: true
                    title: App.strings.text("automatic_network")
                    subtitle: App.strings.text("automatic_network_help")
                    checked: root.dialog.automaticNetwork
                    onToggleRequested: wanted => root.dialog.automaticNetwork = wanted
                }
                OutlinedButton {
                    objectName: "recommendedAddress"
                    outlined: false
                    iconName: "restore"
                    text: App.strings.text("recommended_address")
                    onClicked: root.dialog.useRecommendedAddress()
                }

                SettingsSectionTitle {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    iconName: "lock"
                    text: App.strings.text("vault_locking")
                }
                SettingsSwitchRow {
                    objectName: "lockInBackgroundSwitch"
                    Layout.fillWidth: true
                    title: App.strings.text("lock_in_background")
                    subtitle: App.strings.text("lock_in_background_help")
                    checked: root.dialog.lockInBackground
                    enabled: !root.dialog.busy
                    onToggleRequested: wanted => root.dialog.lockInBackground = wanted
                }
                SettingsDropDown {
                    objectName: "inactivityChoice"
                    Layout.fillWidth: true
                    label: App.strings.text("lock_after_inactivity")
                    entries: root.dialog.inactivityChoices.map(
                                 choice => App.strings.format(choice.key, { count: choice.count }))
                    current: root.dialog.inactivityIndex
                    enabled: !root.dialog.busy
                    onChosen: index => root.dialog.inactivityIndex = index
                }
                SettingsSwitchRow {
                    objectName: "automaticUnlockSwitch"
                    Layout.fillWidth: true
                    title: App.strings.text("never_ask_startup")
                    subtitle: App.strings.text("automatic_unlock_help")
                    checked: root.dialog.automaticUnlock
                    enabled: !root.dialog.busy
                    onToggleRequested: wanted => root.dialog.setAutomaticUnlock(wanted)
                }

                SettingsSectionTitle {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    visible: root.dialog.deviceUnlockSupported
                    iconName: "fingerprint"
                    text: App.strings.deviceUnlockTitle
                }
                SettingsSwitchRow {
                    objectName: "deviceUnlockSwitch"
                    Layout.fillWidth: true
                    visible: root.dialog.deviceUnlockSupported
                    title: App.strings.deviceUnlockTitle
                    subtitle: App.strings.deviceUnlockHelp
                    checked: root.dialog.deviceUnlock
                    onToggleRequested: wanted => root.dialog.deviceUnlock = wanted
                }

                // Certificates trusted for single self-signed services, each with its remove action.
                SettingsSectionTitle {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    iconName: "padlock"
                    text: App.strings.text("trusted_certificates")
                }
                Text {
                    Layout.fillWidth: true
                    visible: root.dialog.trustedCertificates.length === 0
                    wrapMode: Text.Wrap
                    text: App.strings.text("trusted_certificates_empty")
                    color: App.brand.onSurfaceVariant
                    font.pixelSize: 13
                }
                Repeater {
                    model: root.dialog.trustedCertificates

                    RowLayout {
                        id: certificateRow
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 8

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: certificateRow.modelData.origin
                                elide: Text.ElideRight
                                color: App.brand.onSurface
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            Text {
                                Layout.fillWidth: true
                                text: certificateRow.modelData.fingerprint
                                wrapMode: Text.Wrap
                                color: App.brand.onSurfaceVariant
                                font.family: "monospace"
                                font.pixelSize: 12
                            }
                        }
                        OutlinedButton {
                            objectName: "removeCertificate-" + certificateRow.modelData.origin
                            outlined: false
                            iconName: "delete"
                            text: App.strings.text("remove_trusted_certificate")
                            onClicked: root.dialog.removeTrustedCertificate(certificateRow.modelData.origin)
                        }
                    }
                }

                SettingsSectionTitle {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    iconName: "devices"
                    text: App.strings.text("display_profile")
                }
                SettingsDropDown {
                    objectName: "profileChoice"
                    Layout.fillWidth: true
                    readonly property var profiles: ["computer", "tablet", "wall"]
                    label: App.strings.text("display_profile")
                    entries: [App.strings.text("computer_profile"), App.strings.text("tablet_profile"),
                              App.strings.text("wall_profile")]
                    current: profiles.indexOf(root.dialog.displayProfile)
                    onChosen: index => root.dialog.displayProfile = profiles[index]
                }
                SettingsDropDown {
                    objectName: "hibernateChoice"
                    Layout.fillWidth: true
                    label: App.strings.text("hibernate_tabs_after")
                    entries: root.dialog.hibernateChoices.map(
                                 choice => App.strings.format(choice.key, { count: choice.count }))
                    current: root.dialog.hibernateIndex
                    onChosen: index => root.dialog.hibernateIndex = index
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: App.brand.divider
        }

        RowLayout {
            id: actions
            Layout.fillWidth: true
            Layout.leftMargin: root.full ? 16 : 24
            Layout.rightMargin: root.full ? 16 : 24
            Layout.topMargin: 12
            Layout.bottomMargin: root.full ? 16 : 20
            spacing: 8

            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                objectName: "settingsCancel"
                outlined: false
                text: App.strings.text("cancel")
                enabled: !root.dialog.busy
                onClicked: root.dialog.close()
            }
            FilledButton {
                objectName: "settingsSave"
                text: App.strings.text("save")
                enabled: !root.dialog.busy
                onClicked: root.dialog.save()
            }
        }
    }
}
