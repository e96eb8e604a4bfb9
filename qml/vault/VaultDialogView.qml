pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Vault

// The vault while it is unlocked: the origin of the current page, the stored credentials with the
// page's own first, and the actions. A box of 680 by 470 pixels with the title and the actions
// in it; over the whole window on narrow screens, with a top bar and a floating Add button.
Item {
    id: root

    required property VaultDialog dialog
    readonly property bool full: root.dialog.fullScreen

    implicitWidth: 680
    implicitHeight: 470

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Full screen: a top bar with the close button and the title.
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
                    objectName: "vaultClose"
                    enabled: !root.dialog.busy
                    onClicked: root.dialog.close()
                    contentItem: Icon {
                        glyph: "close"
                        color: App.brand.onSurface
                    }
                    BrandToolTip {
                        wanted: parent.hovered
                        pressed: parent.pressed
                        text: App.strings.text("close")
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: App.strings.text("local_vault")
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
            }
        }

        // Box: the shield and the title.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 24
            Layout.bottomMargin: 8
            visible: !root.full
            spacing: 10
            Icon {
                glyph: "shield"
                color: App.brand.primary
            }
            Label {
                Layout.fillWidth: true
                text: App.strings.text("local_vault")
                elide: Text.ElideRight
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: root.full ? 16 : 24
            Layout.rightMargin: root.full ? 16 : 24
            spacing: 8

            Label {
                objectName: "currentOrigin"
                Layout.fillWidth: true
                text: root.dialog.currentOrigin !== "" ? root.dialog.currentOrigin
                                                       : App.strings.text("invalid_current_address")
                color: App.brand.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "fillBlocked"
                Layout.fillWidth: true
                visible: !root.dialog.securePage
                text: App.strings.text("http_fill_blocked")
                color: App.brand.dark ? "#FBBF24" : "#B45309"
                wrapMode: Text.Wrap
            }

            ListView {
                id: list
                objectName: "credentialList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: count > 0
                clip: true
                model: root.dialog.credentials
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                // Room under the last row for the floating button.
                footer: Item {
                    width: 1
                    height: root.full ? 88 : 0
                }
                delegate: CredentialTile {
                    width: ListView.view.width
                    dialog: root.dialog
                    full: root.full
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: list.count === 0
                Label {
                    objectName: "emptyVault"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: App.strings.text("empty_vault")
                    color: App.brand.onSurfaceVariant
                }
            }

            Label {
                objectName: "vaultError"
                Layout.fillWidth: true
                Layout.bottomMargin: root.full ? 12 : 0
                visible: root.dialog.errorMessage !== ""
                text: App.strings.error(root.dialog.errorMessage)
                color: App.brand.error
                wrapMode: Text.Wrap
            }
        }

        // Box: the actions.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 8
            visible: !root.full
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                outlined: false
                enabled: !root.dialog.busy
                text: App.strings.text("close")
                onClicked: root.dialog.close()
            }
            FilledButton {
                objectName: "vaultAdd"
                enabled: !root.dialog.busy
                iconName: "plus"
                text: App.strings.text("add")
                onClicked: root.dialog.add()
            }
        }
    }

    // Full screen: the extended floating Add button.
    FilledButton {
        objectName: "vaultAddFloating"
        visible: root.full
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        implicitHeight: 56
        enabled: !root.dialog.busy
        iconName: "plus"
        text: App.strings.text("add")
        onClicked: root.dialog.add()
    }
}
