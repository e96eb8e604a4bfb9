// The pages' Loader reaches its delegate through the file scope, so this file keeps the default
// (unbound) component behaviour: Qt 6.4 refuses to instantiate bound inline components in a Loader.
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Window
import Oakharbor
import Oakharbor.App
import Oakharbor.Browser
import Oakharbor.Home
import Oakharbor.HomepageAdmin
import Oakharbor.Qbittorrent
import Oakharbor.Vault

// The home shell on screen: toolbar (wide or narrow), tab strip and the stack of pages, with the
// loading bar and the unavailable-service panel over the current page. The wall profile keeps
// only the pages, full screen, with the wall gestures, banner, overview and exit button.
//
// Every tab's page stays alive in the stack while its tab is in the background; only the
// current one is visible. The pages never move between parents, so no page reloads when the
// profile or the toolbar changes.
Item {
    id: root

    required property HomeShell shell

    // What the window was before the wall profile asked for full screen.
    property int _visibilityBeforeFullScreen: Window.Windowed

    focus: true

    Binding {
        target: root.shell
        property: "availableWidth"
        value: root.width
    }

    Component.onCompleted: {
        root.forceActiveFocus();
        root.shell.start();
    }

    function applyFullScreen() {
        const window = root.Window.window;
        if (!window)
            return;
        if (root.shell.fullScreen) {
            if (window.visibility !== Window.FullScreen) {
                root._visibilityBeforeFullScreen = window.visibility === Window.Maximized ? Window.Maximized
                                                                                          : Window.Windowed;
                window.visibility = Window.FullScreen;
            }
        } else if (window.visibility === Window.FullScreen) {
            window.visibility = root._visibilityBeforeFullScreen;
        }
    }

    Connections {
        target: root.shell
        function onFullScreenChanged() {
            root.applyFullScreen();
        }
    }

    // While the tab set is restored only the progress indicator shows: no command acts.
    Shortcut {
        sequence: "Ctrl+T"
        enabled: !root.shell.loading
        onActivated: root.shell._newHomeTab()
    }
    Shortcut {
        sequence: "Ctrl+W"
        enabled: !root.shell.loading
        onActivated: root.shell.closeCurrentTab()
    }
    Shortcut {
        sequence: "Ctrl+R"
        enabled: !root.shell.loading
        onActivated: root.shell.reloadCurrentPage()
    }
    Shortcut {
        sequence: "F11"
        enabled: !root.shell.loading
        onActivated: root.shell._toggleWallMode()
    }
    // Only the wall display takes Escape; elsewhere it stays with the page.
    Shortcut {
        sequence: "Escape"
        enabled: root.shell.wallMode && !root.shell.loading
        onActivated: root.shell.leaveWallMode()
    }

    Rectangle {
        anchors.fill: parent
        color: App.brand.chromeField
    }

    BusyIndicator {
        objectName: "restoring"
        anchors.centerIn: parent
        visible: root.shell.loading
        running: visible
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: !root.shell.loading
        enabled: !root.shell.loading

        ShellToolbar {
            objectName: "wideToolbar"
            Layout.fillWidth: true
            visible: !root.shell.wallMode && !root.shell.narrowToolbar
            shell: root.shell
        }
        PhoneToolbar {
            objectName: "narrowToolbar"
            Layout.fillWidth: true
            visible: !root.shell.wallMode && root.shell.narrowToolbar
            shell: root.shell
        }
        TabStrip {
            objectName: "tabStrip"
            Layout.fillWidth: true
            visible: !root.shell.wallMode
            shell: root.shell
        }

        Item {
            id: pageArea
            objectName: "pageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Repeater {
                model: root.shell.tabs
                delegate: Item {
                    id: page

                    required property string tabId
                    required property bool current
                    required property QtObject pane
                    // The native torrent list, in the web page's place while the tab shows it.
                    readonly property QbittorrentMobilePage nativePage:
                        (root.shell.qbittorrent.pages[tabId] ?? null) as QbittorrentMobilePage

                    objectName: "browser-" + tabId
                    width: pageArea.width
                    height: pageArea.height
                    visible: current

                    // Hidden, never unloaded, under the native page: it comes back as it was.
                    // Only a hibernated page lets its view go, and gets a new one when it wakes.
                    Loader {
                        anchors.fill: parent
                        visible: page.nativePage === null
                        active: (page.pane as WebEngineBrowserPane) !== null
                                && !(page.pane as WebEngineBrowserPane).discarded
                        sourceComponent: WebEngineBrowserPaneView {
                            pane: page.pane as WebEngineBrowserPane
                        }
                    }
                    Loader {
                        id: nativeLoader
                        // The view's own `page` would hide the delegate's id inside it.
                        readonly property QbittorrentMobilePage nativePage: page.nativePage
                        objectName: "qbittorrent-" + page.tabId
                        anchors.fill: parent
                        active: nativePage !== null
                        sourceComponent: QbittorrentMobilePageView {
                            page: nativeLoader.nativePage
                        }
                    }
                }
            }

            LoadingBar {
                anchors.top: parent.top
                width: parent.width
                visible: root.shell.currentLoading && !root.shell.qbittorrent.currentNative
            }

            ServiceUnavailablePanel {
                objectName: "errorOverlay"
                anchors.fill: parent
                visible: root.shell.currentErrorMessage !== "" && !root.shell.qbittorrent.currentNative
                address: root.shell.currentUrl
                errorMessage: root.shell.currentErrorMessage
                hintKey: root.shell.currentConnectionHint
                certificates: root.shell.certificates
                onAddressClicked: root.shell.serverSettings.showServerSettings()
                onRetryClicked: root.shell.reloadCurrentPage()
            }

            WallPointerLayer {
                anchors.fill: parent
                visible: root.shell.wallMode
                enabled: root.shell.wallMode
                shell: root.shell
            }
            WallBanner {
                anchors.fill: parent
                visible: root.shell.wallMode
                shell: root.shell
            }
            WallControls {
                visible: root.shell.wallMode
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
                shell: root.shell
            }
            WallTabOverview {
                anchors.fill: parent
                visible: root.shell.wallMode && root.shell.wallOverviewVisible
                shell: root.shell
            }
        }
    }

    // The transfer page, over the whole shell while it is open.
    Loader {
        objectName: "transferPageLoader"
        anchors.fill: parent
        active: root.shell.transfer.page !== null
        sourceComponent: VaultTransferPageView {
            page: root.shell.transfer.page
        }
    }

    // The Homepage manager, over the whole shell while it is open.
    Loader {
        objectName: "homepageManagerLoader"
        anchors.fill: parent
        active: root.shell.homepageAdmin.page !== null
        // The shell's keys work again once the page is left.
        onActiveChanged: {
            if (!active)
                root.forceActiveFocus();
        }
        sourceComponent: HomepageManagerPageView {
            page: root.shell.homepageAdmin.page as HomepageManagerPage
        }
    }
}
