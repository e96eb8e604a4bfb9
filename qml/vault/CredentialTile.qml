pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Vault

// One row of the vault dialog: the credential's name, user name and origin, a login sign when it
// belongs to the current page, and its actions (a menu on full screen, buttons in the box).
Item {
    id: row

    required property VaultDialog dialog
    required property bool full
    required property int index
    required property string credentialId
    required property string name
    required property string username
    required property string origin
    required property bool matches

    readonly property bool last: row.ListView.view !== null && row.index === row.ListView.view.count - 1
    readonly property bool canFill: row.matches && row.dialog.securePage && !row.dialog.busy

    implicitHeight: content.implicitHeight + 20

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Icon {
            Layout.alignment: Qt.AlignVCenter
            glyph: row.matches ? "login" : "key"
            color: row.matches ? App.brand.primary : App.brand.onSurfaceVariant
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            Label {
                Layout.fillWidth: true
                text: row.username + "\n" + row.origin
                color: App.brand.onSurfaceVariant
                wrapMode: Text.WrapAnywhere
                elide: Text.ElideRight
                maximumLineCount: row.full ? 6 : 4
            }
        }

        // Box: Fill for the page's own credentials, then edit and delete.
        FilledButton {
            objectName: "fillButton"
            visible: !row.full && row.matches
            leftPadding: 14
            rightPadding: 14
            enabled: row.canFill
            iconName: "login"
            text: App.strings.text("fill")
            onClicked: row.dialog.fill(row.credentialId)
        }
        ToolButton {
            objectName: "editButton"
            visible: !row.full
            enabled: !row.dialog.busy
            onClicked: row.dialog.edit(row.credentialId)
            contentItem: Icon {
                size: 20
                glyph: "edit"
                color: App.brand.onSurfaceVariant
            }
            BrandToolTip {
                wanted: parent.hovered
                pressed: parent.pressed
                text: App.strings.text("edit")
            }
        }
        ToolButton {
            objectName: "deleteButton"
            visible: !row.full
            enabled: !row.dialog.busy
            onClicked: row.dialog.remove(row.credentialId)
            contentItem: Icon {
                size: 20
                glyph: "delete"
                color: App.brand.onSurfaceVariant
            }
            BrandToolTip {
                wanted: parent.hovered
                pressed: parent.pressed
                text: App.strings.text("delete")
            }
        }

        // Full screen: one menu.
        ToolButton {
            id: more
            objectName: "rowMenuButton"
            visible: row.full
            enabled: !row.dialog.busy
            onClicked: menu.open()
            contentItem: Icon {
                size: 20
                glyph: "more"
                color: App.brand.onSurfaceVariant
            }

            Menu {
                id: menu
                x: more.width - width
                y: more.height
                // Drawn by hand: the style's elevated background needs shader effects.
                background: Rectangle {
                    implicitWidth: 220
                    radius: 12
                    color: App.brand.surface
                    border.color: App.brand.cardOutline
                }
                MenuItem {
                    text: App.strings.text("fill_page")
                    visible: row.matches
                    height: visible ? implicitHeight : 0
                    // Offered for the page's credentials; it fills only on a page that may take one.
                    onTriggered: row.dialog.fill(row.credentialId)
                }
                MenuItem {
                    text: App.strings.text("edit")
                    onTriggered: row.dialog.edit(row.credentialId)
                }
                MenuItem {
                    text: App.strings.text("delete")
                    onTriggered: row.dialog.remove(row.credentialId)
                }
            }
        }
    }

    Rectangle {
        visible: !row.last
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: App.brand.divider
    }
}
