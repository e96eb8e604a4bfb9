pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Qbittorrent

// The details of one torrent: an app bar with the options and the advanced menu, the header
// with the figures the list had, and the overview, files and trackers on three tabs.
Item {
    id: root

    required property QbittorrentDetailsPage details

    signal back

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // App bar.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            color: App.brand.background
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                spacing: 4
                QbittorrentIconButton {
                    objectName: "backButton"
                    iconName: "back"
                    tooltip: App.strings.text("back")
                    onClicked: root.back()
                }
                Label {
                    Layout.fillWidth: true
                    text: "qBittorrent"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
                QbittorrentIconButton {
                    objectName: "optionsButton"
                    iconName: "tune"
                    tooltip: App.strings.text("qb_torrent_options")
                    enabled: root.details.detailsLoaded
                    onClicked: root.details.editOptions()
                }
                QbittorrentIconButton {
                    id: menuButton
                    objectName: "advancedButton"
                    iconName: "more"
                    onClicked: advanced.open()
                    QbittorrentMenu {
                        id: advanced
                        objectName: "advancedMenu"
                        x: menuButton.width - width
                        y: menuButton.height
                        AdvancedItem { value: "rename"; labelKey: "qb_rename"; glyph: "edit" }
                        AdvancedItem { value: "location"; labelKey: "qb_move"; glyph: "folder" }
                        AdvancedItem { value: "recheck"; labelKey: "qb_recheck"; glyph: "recheck" }
                        AdvancedItem { value: "reannounce"; labelKey: "qb_reannounce"; glyph: "announce" }
                        MenuSeparator {}
                        AdvancedItem { value: "topPrio"; labelKey: "qb_queue_top"; glyph: "queue-top" }
                        AdvancedItem { value: "increasePrio"; labelKey: "qb_queue_up"; glyph: "arrow-up" }
                        AdvancedItem { value: "decreasePrio"; labelKey: "qb_queue_down"; glyph: "arrow-down" }
                        AdvancedItem { value: "bottomPrio"; labelKey: "qb_queue_bottom"; glyph: "queue-bottom" }
                    }
                }
            }
        }

        TabBar {
            id: tabs
            objectName: "detailsTabs"
            Layout.fillWidth: true
            background: Rectangle { color: App.brand.background }
            Repeater {
                model: ["qb_overview", "qb_files", "qb_trackers"]
                TabButton {
                    required property string modelData
                    text: App.strings.text(modelData)
                    font.capitalization: Font.MixedCase
                }
            }
        }

        // The header with what the list showed when the page opened.
        Rectangle {
            objectName: "hero"
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.bottomMargin: 0
            implicitHeight: heroRow.implicitHeight + 32
            radius: 24
            color: Qt.rgba(App.brand.primary.r, App.brand.primary.g, App.brand.primary.b, App.brand.dark ? 0.16 : 0.12)

            RowLayout {
                id: heroRow
                anchors.fill: parent
                anchors.margins: 16
                spacing: 16
                ProgressRing {
                    Layout.alignment: Qt.AlignTop
                    progress: root.details.progress
                    text: root.details.progressText
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        text: root.details.name
                        maximumLineCount: 2
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        elide: Text.ElideRight
                        font.pixelSize: 20
                        font.weight: Font.Bold
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        Pill { glyph: "bolt"; text: App.strings.text(root.details.torrentStateKey) }
                        Pill { glyph: "arrow-down"; text: root.details.downloadSpeedText }
                        Pill { glyph: "arrow-up"; text: root.details.uploadSpeedText }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: 3
            LoadingBar {
                anchors.fill: parent
                visible: root.details.loading
            }
        }

        Rectangle {
            objectName: "detailsError"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: root.details.hasError
            implicitHeight: errorRow.implicitHeight + 16
            radius: 12
            color: Qt.rgba(App.brand.error.r, App.brand.error.g, App.brand.error.b, 0.16)
            border.color: Qt.rgba(App.brand.error.r, App.brand.error.g, App.brand.error.b, 0.5)
            RowLayout {
                id: errorRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                anchors.rightMargin: 8
                Icon {
                    glyph: "cloud-off"
                    color: App.brand.error
                }
                Label {
                    Layout.fillWidth: true
                    text: App.strings.text("qb_details_failed")
                    wrapMode: Text.Wrap
                }
                OutlinedButton {
                    outlined: false
                    text: App.strings.text("retry")
                    onClicked: root.details.retry()
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            // Overview: cards in a wrapping row.
            Flickable {
                contentHeight: overviewFlow.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Flow {
                    id: overviewFlow
                    objectName: "overview"
                    width: parent.width
                    padding: 12
                    spacing: 12
                    Repeater {
                        model: root.details.overview
                        Rectangle {
                            id: overviewCard
                            required property var modelData
                            width: root.width > 700 ? 280 : 170
                            implicitHeight: cardColumn.implicitHeight + 24
                            radius: 16
                            color: App.brand.surface
                            border.color: App.brand.cardOutline
                            Column {
                                id: cardColumn
                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 4
                                Label {
                                    width: parent.width
                                    text: App.strings.text(overviewCard.modelData.labelKey)
                                    font.pixelSize: 12
                                    color: App.brand.onSurfaceVariant
                                    elide: Text.ElideRight
                                }
                                Label {
                                    width: parent.width
                                    text: overviewCard.modelData.value
                                    font.weight: Font.DemiBold
                                    maximumLineCount: 2
                                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }
            }

            // Files, each with its priority.
            ListView {
                objectName: "fileList"
                clip: true
                model: root.details.files
                ScrollBar.vertical: ScrollBar {}
                delegate: Item {
                    id: fileRow
                    required property int index
                    required property string name
                    required property string detail
                    required property int priorityChoice
                    width: ListView.view.width
                    implicitHeight: fileLayout.implicitHeight + 20
                    RowLayout {
                        id: fileLayout
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 16
                        anchors.rightMargin: 12
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: fileRow.name
                                maximumLineCount: 2
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: fileRow.detail
                                font.pixelSize: 12
                                color: App.brand.onSurfaceVariant
                            }
                        }
                        ComboBox {
                            objectName: "priorityBox"
                            Layout.preferredWidth: 150
                            font.pixelSize: 14
                            model: root.details.priorityKeys.map(key => App.strings.text(key))
                            currentIndex: fileRow.priorityChoice
                            onActivated: choice => root.details.setPriority(fileRow.index, choice)
                            popup.background: Rectangle {
                                radius: 8
                                color: App.brand.surface
                                border.color: App.brand.cardOutline
                            }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: App.brand.divider
                    }
                }
            }

            // Trackers, or a word that there are none.
            ListView {
                objectName: "trackerList"
                clip: true
                model: root.details.trackers
                ScrollBar.vertical: ScrollBar {}
                Label {
                    objectName: "noTrackers"
                    anchors.centerIn: parent
                    width: parent.width - 48
                    horizontalAlignment: Text.AlignHCenter
                    visible: root.details.detailsLoaded && parent.count === 0
                    text: App.strings.text("qb_no_trackers")
                    wrapMode: Text.Wrap
                    color: App.brand.onSurfaceVariant
                }
                delegate: Item {
                    id: trackerRow
                    required property var modelData
                    width: ListView.view.width
                    implicitHeight: trackerLayout.implicitHeight + 20
                    RowLayout {
                        id: trackerLayout
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 12
                        Icon {
                            Layout.preferredWidth: size
                            Layout.preferredHeight: size
                            glyph: trackerRow.modelData.working ? "check-circle" : "link"
                            color: trackerRow.modelData.working ? App.brand.primary : App.brand.onSurfaceVariant
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: trackerRow.modelData.url
                                maximumLineCount: 2
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: App.strings.text("qb_peers") + ": " + trackerRow.modelData.peers
                                      + (trackerRow.modelData.message.length > 0 ? " • " + trackerRow.modelData.message : "")
                                font.pixelSize: 12
                                color: App.brand.onSurfaceVariant
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: App.brand.divider
                    }
                }
            }
        }
    }

    // One entry of the advanced menu.
    component AdvancedItem: MenuItem {
        id: item
        required property string value
        required property string labelKey
        required property string glyph
        text: App.strings.text(labelKey)
        icon.source: "qrc:/qt/qml/Oakharbor/icons/" + glyph + ".svg"
        icon.color: App.brand.onSurface
        onTriggered: root.details.advancedAction(item.value)
    }

    // A small label with an icon in the header.
    component Pill: Rectangle {
        id: pill
        required property string glyph
        required property string text
        implicitWidth: pillRow.implicitWidth + 20
        implicitHeight: 28
        radius: 14
        color: App.brand.surface
        border.color: App.brand.chipOutline
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                glyph: pill.glyph
                size: 14
                color: App.brand.primary
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: pill.text
                font.pixelSize: 12
            }
        }
    }

    // The torrent's progress as a ring with the percentage inside.
    component ProgressRing: Item {
        id: ring
        required property double progress
        required property string text
        implicitWidth: 84
        implicitHeight: 84
        Canvas {
            anchors.fill: parent
            property double shown: ring.progress
            property color track: App.brand.divider
            property color fill: App.brand.primary
            onShownChanged: requestPaint()
            onTrackChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 7
                ctx.lineCap = "round"
                const r = width / 2 - 6
                ctx.strokeStyle = track
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
                ctx.stroke()
                ctx.strokeStyle = fill
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * shown)
                ctx.stroke()
            }
        }
        Label {
            anchors.centerIn: parent
            text: ring.text
            font.weight: Font.Bold
            font.pixelSize: 14
        }
    }
}
