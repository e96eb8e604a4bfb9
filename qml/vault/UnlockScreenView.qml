pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Vault

// The unlock card: master password, or device unlock when it is switched on.
Item {
    id: root

    required property UnlockScreen screen

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.implicitHeight + 48)
        clip: true

        Card {
            id: card
            anchors.centerIn: parent
            width: Math.min(root.width - 32, 440)

            ColumnLayout {
                anchors.fill: parent
                spacing: 14

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    glyph: "lock"
                    size: 48
                    color: App.brand.primary
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: App.strings.text("unlock_title")
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                PasswordField {
                    id: field
                    Layout.fillWidth: true
                    label: App.strings.text("master_password")
                    text: root.screen.password
                    obscured: root.screen.obscured
                    onEdited: value => root.screen.password = value
                    onToggle: root.screen.toggleObscured()
                    onSubmitted: root.screen.unlock()
                    Component.onCompleted: forceActiveFocus()

                    // A refused password stays selected in its field: the next one typed
                    // replaces it.
                    Connections {
                        target: root.screen
                        function onErrorMessageChanged() {
                            if (root.screen.errorMessage.length > 0) {
                                field.forceActiveFocus()
                                field.selectAll()
                            }
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: root.screen.errorMessage.length > 0
                    text: App.strings.error(root.screen.errorMessage)
                    color: App.brand.error
                    wrapMode: Text.Wrap
                }
                FilledButton {
                    Layout.fillWidth: true
                    enabled: !root.screen.busy
                    busy: root.screen.busy
                    iconName: "lock-open"
                    text: App.strings.text("unlock")
                    onClicked: root.screen.unlock()
                }
                OutlinedButton {
                    Layout.fillWidth: true
                    visible: root.screen.deviceUnlockEnabled
                    enabled: !root.screen.busy
                    iconName: "fingerprint"
                    text: App.strings.deviceUnlockTitle
                    onClicked: root.screen.unlockBiometric()
                }
            }
        }
    }
}
