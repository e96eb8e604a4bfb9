// The Loader below reaches its components through the file scope, so this file keeps the default
// (unbound) component behaviour: Qt 6.4 refuses to instantiate bound inline components in a Loader.
import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App
import Oakharbor.Core
import Oakharbor.Home
import Oakharbor.Vault

// Draws the dialogs that controllers show through the dialog host, each over the ones opened
// before it: a box of the view's own size from 600 pixels of width up, the whole window below.
// Escape or a press outside the box (unless the dialog keeps open on it) closes a dialog that is
// not busy, which counts as cancel; a dialog whose controller goes away (the vault locked)
// disappears with it.
Item {
    id: root

    required property DialogHost dialogs

    Connections {
        target: root.dialogs
        function onRequested(dialog) {
            frame.createObject(root, { dialog: dialog, parent: root })
        }
    }

    Component {
        id: frame

        Popup {
            id: popup

            required property DialogController dialog
            readonly property bool full: dialog !== null && dialog.fullScreen
            property bool shut: false

            anchors.centerIn: parent
            width: full ? root.width : Math.min(implicitWidth, root.width - 32)
            height: full ? root.height : Math.min(implicitHeight, root.height - 32)
            padding: 0
            modal: true
            focus: true
            closePolicy: dialog === null || dialog.busy ? Popup.NoAutoClose
                       : dialog.closesOnPressOutside ? Popup.CloseOnEscape | Popup.CloseOnPressOutside
                       : Popup.CloseOnEscape
            // Popups live in the window's overlay, outside the brand frame: the theme is set here.
            Material.theme: App.brand.dark ? Material.Dark : Material.Light
            Material.primary: App.brand.primary
            Material.accent: App.brand.primary
            Material.foreground: App.brand.onSurface
            Material.background: App.brand.surface

            Component.onCompleted: open()
            onDialogChanged: {
                if (dialog === null)
                    close()
            }
            onClosed: {
                if (dialog !== null)
                    dialog.close()
                destroy()
            }

            Binding {
                target: popup.dialog
                property: "availableWidth"
                value: root.width
                when: popup.dialog !== null
            }
            Connections {
                target: popup.dialog
                function onClosed() {
                    // The box keeps its size while it fades out empty.
                    popup.width = popup.width
                    popup.height = popup.height
                    popup.shut = true
                    popup.close()
                }
            }

            background: Rectangle {
                color: App.brand.surface
                radius: popup.full ? 0 : App.brand.cardRadius
                border.color: popup.full ? "transparent" : App.brand.cardOutline
            }

            contentItem: Loader {
                focus: true
                // The view goes as soon as its dialog closes: its owner deletes the controller
                // while the box fades out, and the view's bindings must not read it then.
                active: popup.dialog !== null && !popup.shut
                sourceComponent: (popup.dialog as VaultDialog) !== null ? vaultView
                               : (popup.dialog as CredentialEditor) !== null ? editorView
                               : (popup.dialog as ServerSettingsDialog) !== null ? settingsView
                               : (popup.dialog as IsolatedTabsDialog) !== null ? isolatedView
                               : (popup.dialog as TransferDialog) !== null ? transferView
                               // The dashboard administration's dialogs pick their own view.
                               : homepageAdminView
            }

            Component {
                id: vaultView
                VaultDialogView {
                    dialog: popup.dialog as VaultDialog
                }
            }
            Component {
                id: editorView
                CredentialEditorView {
                    editor: popup.dialog as CredentialEditor
                }
            }
            Component {
                id: settingsView
                ServerSettingsDialogView {
                    dialog: popup.dialog as ServerSettingsDialog
                }
            }
            Component {
                id: isolatedView
                IsolatedTabsDialogView {
                    dialog: popup.dialog as IsolatedTabsDialog
                }
            }
            Component {
                id: transferView
                TransferDialogView {
                    dialog: popup.dialog as TransferDialog
                }
            }
            Component {
                id: homepageAdminView
                HomepageAdminDialogView {
                    dialog: popup.dialog
                }
            }
        }
    }
}
