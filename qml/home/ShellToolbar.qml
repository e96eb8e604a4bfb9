pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Home

// The wide toolbar: navigation, the address of the current page and the features. The tablet
// profile leaves out the logo, the name, the address and the Homepage manager.
Rectangle {
    id: bar

    required property HomeShell shell

    implicitHeight: 60
    color: App.brand.chrome

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 2

        Image {
            objectName: "logo"
            visible: bar.shell.fullToolbar
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            source: "qrc:/qt/qml/Oakharbor/branding/oakharbor-symbol-on-dark.png"
            sourceSize: Qt.size(64, 64)
            smooth: true
            mipmap: true
        }
        Text {
            visible: bar.shell.fullToolbar
            Layout.leftMargin: 8
            Layout.rightMargin: 12
            text: "Oakharbor"
            color: App.brand.chromeText
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        ToolbarButton {
            objectName: "backButton"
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
            iconName: "refresh"
            tooltip: App.strings.text("refresh")
            onClicked: bar.shell.reloadCurrentPage()
        }
        ToolbarButton {
            objectName: "homeButton"
            iconName: "home"
            tooltip: App.strings.text("home")
            onClicked: bar.shell._showHome()
        }
        AddressBox {
            objectName: "addressBox"
            visible: bar.shell.fullToolbar
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            url: bar.shell.currentUrl
            secure: bar.shell.currentSecure
        }
        // The tablet toolbar has no address box: the buttons keep to the right.
        Item {
            visible: !bar.shell.fullToolbar
            Layout.fillWidth: true
        }
        ToolbarButton {
            objectName: "qbittorrentButton"
            visible: bar.shell.qbittorrent.currentQualifies
            iconName: bar.shell.qbittorrent.currentNative ? "globe" : "download"
            tooltip: App.strings.text(bar.shell.qbittorrent.currentNative ? "qb_open_web" : "qb_open_native")
            onClicked: bar.shell.qbittorrent.toggleCurrent()
        }
        ToolbarButton {
            objectName: "vaultButton"
            iconName: "vault"
            tooltip: App.strings.text("local_vault")
            onClicked: bar.shell.credentials.showVault()
        }
        // Several accounts for this page: the one used last was filled, the others are here.
        ToolbarButton {
            objectName: "accountsButton"
            visible: bar.shell.credentials.currentAccounts > 1
            iconName: "key"
            tooltip: App.strings.text("choose_account")
            onClicked: bar.shell.credentials.chooseAccount()
        }
        ToolbarButton {
            objectName: "transferButton"
            iconName: "transfer"
            tooltip: App.strings.text("transfer_vault")
            enabled: bar.shell.transfer.available
            onClicked: bar.shell.transfer.open()
        }
        ToolbarButton {
            objectName: "homepageManagerButton"
            visible: bar.shell.fullToolbar
            iconName: "dashboard"
            tooltip: App.strings.text("manage_homepage")
            onClicked: bar.shell.homepageAdmin.open()
        }
        ToolbarButton {
            objectName: "lockButton"
            iconName: "lock"
            tooltip: App.strings.text("lock_velmora")
            onClicked: bar.shell.lock()
        }
        ToolbarButton {
            objectName: "serverButton"
            iconName: "server"
            tooltip: App.strings.text("server")
            onClicked: bar.shell.serverSettings.showServerSettings()
        }
        ToolbarButton {
            objectName: "isolatedButton"
            visible: bar.shell.isolatedTabCount > 0
            iconName: "isolated"
            tooltip: App.strings.text("isolated_tabs")
            badge: bar.shell.isolatedTabCount
            onClicked: bar.shell.serverSettings.showIsolatedTabs()
        }
        ToolbarButton {
            objectName: "wallButton"
            iconName: "fullscreen"
            tooltip: App.strings.text("wall_mode")
            onClicked: bar.shell.chooseDisplayProfile("wall")
        }
    }
}
