pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Qbittorrent

// The native torrent list of a qBittorrent tab, and over it the details of the torrent opened.
Item {
    id: root

    required property QbittorrentMobilePage page

    Component.onCompleted: root.page.start()

    // Opaque: in the shell the page lies over the tab's web page and the dark page stack.
    Rectangle {
        anchors.fill: parent
        color: App.brand.background
    }

    // Without a credential: what to do instead.
    Item {
        objectName: "credentialsPanel"
        anchors.fill: parent
        visible: !root.page.hasCredential

        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 480)
            spacing: 14

            Icon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: size
                Layout.preferredHeight: size
                glyph: "lock"
                size: 64
                color: App.brand.primary
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: App.strings.text("qb_credentials_required")
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: App.strings.text("qb_credentials_help")
                color: App.brand.onSurfaceVariant
            }
            FilledButton {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                iconName: "globe"
                text: App.strings.text("qb_open_web")
                onClicked: root.page.openWeb()
            }
        }
    }

    ColumnLayout {
        objectName: "torrentList"
        anchors.fill: parent
        visible: root.page.hasCredential
        spacing: 0

        // The selection and what can be done with it.
        Rectangle {
            objectName: "selectionBar"
            Layout.fillWidth: true
            implicitHeight: 56
            visible: root.page.selectedCount > 0
            color: Qt.rgba(App.brand.primary.r, App.brand.primary.g, App.brand.primary.b, App.brand.dark ? 0.28 : 0.22)

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 4
                QbittorrentIconButton {
                    iconName: "close"
                    tooltip: App.strings.text("close")
                    onClicked: root.page.clearSelection()
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.StyledText
                    text: App.strings.format("qb_selected_count", { count: "<b>" + root.page.selectedCount + "</b>" })
                    elide: Text.ElideRight
                    font.pixelSize: 16
                }
                QbittorrentIconButton {
                    objectName: "bulkPause"
                    iconName: "pause"
                    tooltip: App.strings.text("pause")
                    onClicked: root.page.bulkRunning(false)
                }
                QbittorrentIconButton {
                    iconName: "play"
                    tooltip: App.strings.text("resume")
                    onClicked: root.page.bulkRunning(true)
                }
                QbittorrentIconButton {
                    iconName: "delete"
                    tooltip: App.strings.text("delete")
                    onClicked: root.page.bulkDelete()
                }
            }
        }

        // Search, refresh, add.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.bottomMargin: 4
            spacing: 8

            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                implicitHeight: 44
                leftPadding: 40
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                placeholderText: App.strings.text("search")
                text: root.page.search
                onTextEdited: root.page.search = text
                color: App.brand.onSurface
                background: Rectangle {
                    radius: 22
                    color: App.brand.surface
                    border.width: searchField.activeFocus ? 2 : 1
                    border.color: searchField.activeFocus ? App.brand.primary : App.brand.outlineVariant
                    Icon {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "search"
                        size: 18
                        color: App.brand.onSurfaceVariant
                    }
                }
            }
            QbittorrentIconButton {
                objectName: "noticesButton"
                iconName: root.page.completionNotices ? "bell" : "bell-off"
                tooltip: App.strings.text(root.page.completionNotices ? "qb_notices_on" : "qb_notices_off")
                style: QbittorrentIconButton.Tonal
                onClicked: root.page.completionNotices = !root.page.completionNotices
            }
            QbittorrentIconButton {
                iconName: "refresh"
                tooltip: App.strings.text("refresh")
                style: QbittorrentIconButton.Tonal
                onClicked: root.page.refresh()
            }
            QbittorrentIconButton {
                objectName: "addButton"
                iconName: "plus"
                tooltip: App.strings.text("qb_add_torrent")
                style: QbittorrentIconButton.Filled
                onClicked: root.page.chooseAdd()
            }
        }

        // The filters, scrolling sideways when they do not fit.
        ListView {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            orientation: ListView.Horizontal
            leftMargin: 12
            rightMargin: 12
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.page.filters
            delegate: AbstractButton {
                id: chip
                required property string modelData
                objectName: "filter-" + chip.modelData
                readonly property bool current: chip.modelData === root.page.filter
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                implicitHeight: 34
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                leftPadding: 12
                rightPadding: 12
                topPadding: 0
                bottomPadding: 0
                onClicked: root.page.setFilter(chip.modelData)
                contentItem: Row {
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: chip.current
                        glyph: "check-circle"
                        size: 16
                        color: App.brand.onSurface
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: App.strings.text("qb_filter_" + chip.modelData)
                        font.weight: chip.current ? Font.DemiBold : Font.Normal
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: chip.current ? Qt.rgba(App.brand.primary.r, App.brand.primary.g, App.brand.primary.b, 0.24)
                                        : "transparent"
                    border.width: chip.current ? 0 : 1
                    border.color: App.brand.chipOutline
                }
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: 3
            LoadingBar {
                anchors.fill: parent
                visible: root.page.loading
            }
        }

        // The server's speeds of the last minutes.
        QbittorrentSpeedGraph {
            objectName: "speedGraph"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: root.page.hasCredential && root.page.speedHistory.length > 0
            samples: root.page.speedHistory
            downloadRate: root.page.downloadRate
            uploadRate: root.page.uploadRate
        }

        // The one failure message: what failed, in words.
        Rectangle {
            objectName: "errorBanner"
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.bottomMargin: 0
            visible: root.page.hasError
            implicitHeight: bannerLayout.implicitHeight + 20
            radius: 12
            color: Qt.rgba(App.brand.error.r, App.brand.error.g, App.brand.error.b, 0.16)
            border.color: Qt.rgba(App.brand.error.r, App.brand.error.g, App.brand.error.b, 0.5)

            GridLayout {
                id: bannerLayout
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                anchors.rightMargin: 8
                columns: root.width > 600 ? 4 : 2
                columnSpacing: 8
                rowSpacing: 4
                Icon {
                    Layout.preferredWidth: size
                    Layout.preferredHeight: size
                    glyph: "cloud-off"
                    color: App.brand.error
                }
                Label {
                    Layout.fillWidth: true
                    objectName: "errorText"
                    text: root.page.errorKey ? App.strings.text(root.page.errorKey) : ""
                    wrapMode: Text.Wrap
                }
                Row {
                    Layout.columnSpan: root.width > 600 ? 2 : 2
                    Layout.alignment: Qt.AlignRight
                    spacing: 4
                    OutlinedButton {
                        objectName: "retryButton"
                        outlined: false
                        text: App.strings.text("retry")
                        onClicked: root.page.retry()
                    }
                    OutlinedButton {
                        outlined: false
                        text: App.strings.text("qb_open_web")
                        onClicked: root.page.openWeb()
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "torrentListView"
                anchors.fill: parent
                visible: root.page.torrents.count > 0 || root.page.loading
                topMargin: 12
                bottomMargin: 12
                spacing: 8
                clip: true
                model: root.page.torrents
                // Pulling the list down past its top refreshes it.
                onDragEnded: {
                    if (verticalOvershoot < -64)
                        root.page.refresh()
                }
                delegate: QbittorrentTorrentCard {
                    id: card
                    x: 12
                    width: ListView.view.width - 24
                    onTapped: root.page.tap(card.hash)
                    onLongPressed: root.page.longPress(card.hash)
                    onToggleClicked: root.page.toggleRunning(card.hash)
                    onDeleteClicked: root.page.deleteTorrent(card.hash)
                }
                ScrollBar.vertical: ScrollBar {}
            }
            Label {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 48)
                visible: !list.visible
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: App.strings.text("qb_no_torrents")
                color: App.brand.onSurfaceVariant
            }
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "fileDialog"
        // The page may be put in its window after it was made.
        parentWindow: root.Window.window
        fileMode: FileDialog.OpenFile
        onAccepted: root.page.addFile(selectedFile)
    }

    Connections {
        target: root.page
        function onFileRequested() {
            fileDialog.open()
        }
    }

    // The details of the torrent opened, over the list.
    QbittorrentDetailsLayer {
        anchors.fill: parent
        page: root.page
    }
}
