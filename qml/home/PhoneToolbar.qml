pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Home

// The narrow toolbar of small windows and phones: navigation, the current tab's title and the
// features in a menu.
Rectangle {
    id: bar

    required property HomeShell shell

    implicitHeight: 56
    color: App.brand.chrome

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 0

        ToolbarButton {
            iconName: "back"
            tooltip: App.strings.text("back")
            enabled: bar.shell.canGoBack
            onClicked: bar.shell.goBack()
        }
        ToolbarButton {
            iconName: "forward"
            tooltip: App.strings.text("forward")
            enabled: bar.shell.canGoForward
            onClicked: bar.shell.goForward()
        }
        ToolbarButton {
            iconName: "home"
            tooltip: App.strings.text("home")
            onClicked: bar.shell._showHome()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Row {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 8)
                spacing: 6
                Icon {
                    id: mark
                    anchors.verticalCenter: parent.verticalCenter
                    size: 14
                    glyph: bar.shell.currentSecure ? "padlock" : "network"
                    color: bar.shell.currentSecure ? App.brand.secureMark : App.brand.insecureMark
                }
                Text {
                    objectName: "phoneTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.parent.width - mark.width - 14)
                    text: bar.shell.currentTitle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: App.brand.chromeText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
        }
        ToolbarButton {
            iconName: "refresh"
            tooltip: App.strings.text("refresh")
            enabled: bar.shell.currentHasPage
            onClicked: bar.shell.reloadCurrentPage()
        }
        ToolbarButton {
            id: menuButton
            objectName: "menuButton"
            iconName: "menu"
            tooltip: App.strings.text("velmora_menu")
            onClicked: menu.open()

            Menu {
                id: menu
                objectName: "phoneMenu"
                x: menuButton.width - width
                y: menuButton.height
                Material.theme: App.brand.dark ? Material.Dark : Material.Light
                // Drawn by hand: the style's elevated background needs shader effects.
                background: Rectangle {
                    implicitWidth: 260
                    radius: 12
                    color: App.brand.chrome
                    border.color: App.brand.chromeBorder
                }

                // Entries whose screens arrive later are listed but cannot be used yet.
                PhoneMenuItem {
                    objectName: "vaultMenuItem"
                    iconName: "vault"
                    text: App.strings.text("local_vault")
                    onTriggered: bar.shell.credentials.showVault()
                }
                PhoneMenuItem {
                    objectName: "accountsMenuItem"
                    iconName: "key"
                    text: App.strings.text("choose_account")
                    visible: bar.shell.credentials.currentAccounts > 1
                    height: visible ? implicitHeight : 0
                    onTriggered: bar.shell.credentials.chooseAccount()
                }
                PhoneMenuItem {
                    objectName: "transferMenuItem"
                    iconName: "transfer"
                    text: App.strings.text("transfer_vault")
                    enabled: bar.shell.transfer.available
                    onTriggered: bar.shell.transfer.open()
                }
                PhoneMenuItem {
                    objectName: "homepageMenuItem"
                    iconName: "dashboard"
                    text: App.strings.text("manage_homepage")
                    onTriggered: bar.shell.homepageAdmin.open()
                }
                PhoneMenuItem {
                    objectName: "qbittorrentMenuItem"
                    iconName: bar.shell.qbittorrent.currentNative ? "globe" : "download"
                    text: App.strings.text(bar.shell.qbittorrent.currentNative ? "qb_open_web" : "qb_open_native")
                    visible: bar.shell.qbittorrent.currentQualifies
                    height: visible ? implicitHeight : 0
                    onTriggered: bar.shell.qbittorrent.toggleCurrent()
                }
                PhoneMenuItem {
                    objectName: "isolatedMenuItem"
                    iconName: "isolated"
                    text: App.strings.format("isolated_tabs_count", { count: bar.shell.isolatedTabCount })
                    visible: bar.shell.isolatedTabCount > 0
                    height: visible ? implicitHeight : 0
                    onTriggered: bar.shell.serverSettings.showIsolatedTabs()
                }
                PhoneMenuItem {
                    objectName: "settingsMenuItem"
                    iconName: "settings"
                    text: App.strings.text("settings")
                    onTriggered: bar.shell.serverSettings.showServerSettings()
                }
                PhoneMenuItem {
                    objectName: "wallMenuItem"
                    iconName: "fullscreen"
                    text: App.strings.text("fullscreen_mode")
                    onTriggered: bar.shell.chooseDisplayProfile("wall")
                }
                PhoneMenuItem {
                    objectName: "lockMenuItem"
                    iconName: "lock"
                    text: App.strings.text("lock_velmora")
                    onTriggered: bar.shell.lock()
                }
            }
        }
    }
}
