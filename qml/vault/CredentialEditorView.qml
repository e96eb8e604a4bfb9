pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Vault

// The form for one credential. A box 520 pixels wide with Cancel and Save; on narrow screens the
// whole window, with a top bar, a body that scrolls (and puts the keyboard away when dragged) and
// Save at the bottom.
Item {
    id: root

    required property CredentialEditor editor
    readonly property bool full: root.editor.fullScreen

    implicitWidth: 520 + 48
    implicitHeight: (root.full ? 56 : 0) + fields.implicitHeight + 48 + (root.full ? 76 : 68)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Full screen: the top bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            visible: root.full
            color: App.brand.surface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 16
                spacing: 8
                ToolButton {
                    onClicked: root.editor.close()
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
                Label {
                    Layout.fillWidth: true
                    text: App.strings.text(root.editor.editing ? "edit_account" : "add_account")
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
            }
        }

        Flickable {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: fields.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            onMovementStarted: Qt.inputMethod.hide()

            ColumnLayout {
                id: fields
                x: 24
                y: 24
                width: body.width - 48
                spacing: 12

                Label {
                    Layout.fillWidth: true
                    visible: !root.full
                    text: App.strings.text(root.editor.editing ? "edit_account" : "add_account")
                    elide: Text.ElideRight
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                BrandTextField {
                    objectName: "serviceName"
                    Layout.fillWidth: true
                    label: App.strings.text("service_name")
                    text: root.editor.name
                    onTextEdited: root.editor.name = text
                    Component.onCompleted: forceActiveFocus()
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    BrandTextField {
                        objectName: "serviceAddress"
                        Layout.fillWidth: true
                        label: App.strings.text("service_address")
                        text: root.editor.address
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        onTextEdited: root.editor.address = text
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                        text: App.strings.text("exact_origin_help")
                        color: App.brand.onSurfaceVariant
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
                // qBittorrent 5.2 and later sign in with an API key instead of a username and
                // password.
                CheckBox {
                    id: apiKeyChoice
                    objectName: "apiKeyChoice"
                    Layout.fillWidth: true
                    text: App.strings.text("qb_api_key_choice")
                    checked: root.editor.apiKey
                    onToggled: root.editor.apiKey = checked
                }
                BrandTextField {
                    objectName: "accountUsername"
                    Layout.fillWidth: true
                    visible: !root.editor.apiKey
                    label: App.strings.text("username")
                    text: root.editor.username
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhPreferLowercase
                    onTextEdited: root.editor.username = text
                }
                PasswordField {
                    objectName: "accountPassword"
                    Layout.fillWidth: true
                    label: App.strings.text(root.editor.apiKey ? "qb_api_key" : "password")
                    text: root.editor.password
                    obscured: root.editor.obscured
                    onEdited: value => root.editor.password = value
                    onToggle: root.editor.toggleObscured()
                    onSubmitted: root.editor.submit()
                }
                Label {
                    objectName: "apiKeyHelp"
                    Layout.fillWidth: true
                    visible: root.editor.apiKey
                    text: App.strings.text("qb_api_key_help")
                    color: App.brand.onSurfaceVariant
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "editorError"
                    Layout.fillWidth: true
                    visible: root.editor.errorMessage !== ""
                    text: App.strings.error(root.editor.errorMessage)
                    color: App.brand.error
                    wrapMode: Text.Wrap
                }
            }
        }

        // Full screen: Save at the bottom.
        FilledButton {
            Layout.fillWidth: true
            Layout.margins: 16
            visible: root.full
            text: App.strings.text("save")
            onClicked: root.editor.submit()
        }

        // Box: the actions.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 0
            visible: !root.full
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                outlined: false
                text: App.strings.text("cancel")
                onClicked: root.editor.close()
            }
            FilledButton {
                objectName: "editorSave"
                text: App.strings.text("save")
                onClicked: root.editor.submit()
            }
        }
    }
}
