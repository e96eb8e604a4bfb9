pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Vault

// The transfer page over the home shell: share this device's data, receive data, or read the code
// of another device. Everything it shows comes from its controller.
Rectangle {
    id: root

    required property VaultTransferPage page

    color: App.brand.background

    // Keeps clicks, wheel turns and hovering away from the shell under it.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The app bar.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            color: App.brand.surface
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 16
                spacing: 4
                ToolButton {
                    objectName: "transferBack"
                    focusPolicy: Qt.NoFocus
                    onClicked: root.page.close()
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            glyph: "back"
                            color: App.brand.onSurface
                        }
                    }
                    BrandToolTip {
                        wanted: parent.hovered
                        pressed: parent.pressed
                        text: App.strings.text("back")
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: App.strings.text("local_vault_transfer")
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: App.brand.divider
            }
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: Math.max(height, card.implicitHeight + 48)
            clip: true

            Card {
                id: card
                anchors.centerIn: parent
                width: Math.min(root.width - 32, 640)

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 14

                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        glyph: "qr-code"
                        size: 72
                        color: App.brand.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: App.strings.text("direct_no_cloud")
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: App.strings.text("same_network_help")
                        color: App.brand.onSurfaceVariant
                    }
                    FilledButton {
                        objectName: "shareButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        iconName: "upload"
                        text: App.strings.text("share_vault")
                        enabled: !root.page.busy
                        onClicked: root.page.share()
                    }
                    OutlinedButton {
                        objectName: "receiveButton"
                        Layout.fillWidth: true
                        iconName: "download"
                        text: App.strings.text("show_receive_qr")
                        enabled: !root.page.busy
                        onClicked: root.page.receiveWithQr()
                    }

                    // The scanning entry: another device shows the code.
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        height: 1
                        color: App.brand.divider
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: App.strings.text("scan_velmora_qr")
                        font.weight: Font.DemiBold
                    }
                    OutlinedButton {
                        objectName: "scanButton"
                        Layout.fillWidth: true
                        iconName: "scan"
                        text: App.strings.text("open_scanner")
                        enabled: !root.page.busy
                        onClicked: root.page.scan()
                    }

                    ProgressBar {
                        Layout.fillWidth: true
                        visible: root.page.busy
                        indeterminate: true
                    }
                    Label {
                        objectName: "transferMessage"
                        Layout.fillWidth: true
                        visible: root.page.message.length > 0
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: App.strings.error(root.page.message)
                    }
                }
            }
        }
    }
}
