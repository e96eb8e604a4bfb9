pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Home

// The tabs set apart because their service did not answer, each with the address that was tried,
// a Retry button and a button that closes the tab, and Close. A box 560 pixels wide; the whole window on narrow screens.
Item {
    id: root

    required property IsolatedTabsDialog dialog
    readonly property bool full: root.dialog.fullScreen

    implicitWidth: 560
    implicitHeight: title.implicitHeight + 40 + list.contentHeight + 16 + actions.implicitHeight + 32

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: title
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: root.full ? 16 : 24
            Layout.bottomMargin: 16
            spacing: 10
            Icon {
                glyph: "isolated"
                color: App.brand.primary
            }
            Label {
                Layout.fillWidth: true
                text: App.strings.text("isolated_tabs")
                elide: Text.ElideRight
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
        }

        ListView {
            id: list
            objectName: "isolatedList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.bottomMargin: 16
            clip: true
            spacing: 4
            model: root.dialog.tabs
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: row

                required property string tabId
                required property string title
                required property string url
                readonly property bool retrying: root.dialog.retrying.indexOf(row.tabId) >= 0

                width: ListView.view.width
                implicitHeight: Math.max(64, content.implicitHeight + 16)

                RowLayout {
                    id: content
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 16
                    spacing: 14

                    Icon {
                        glyph: "cloud-off"
                        color: App.brand.error
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.title
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        // Why it is here: the address that was tried when the program started.
                        Label {
                            objectName: "reason-" + row.tabId
                            Layout.fillWidth: true
                            text: App.strings.text("isolated_reason")
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: App.brand.onSurfaceVariant
                            font.pixelSize: 13
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.url
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            color: App.brand.onSurfaceVariant
                            font.pixelSize: 13
                        }
                    }
                    OutlinedButton {
                        objectName: "retry-" + row.tabId
                        iconName: "refresh"
                        text: App.strings.text("retry")
                        busy: row.retrying
                        enabled: !row.retrying
                        onClicked: root.dialog.retry(row.tabId)
                    }
                    ToolButton {
                        objectName: "closeTab-" + row.tabId
                        enabled: !row.retrying
                        onClicked: root.dialog.closeTab(row.tabId)
                        Accessible.name: App.strings.text("close_tab")
                        contentItem: Item {
                            implicitWidth: 20
                            implicitHeight: 20
                            Icon {
                                anchors.centerIn: parent
                                size: 20
                                glyph: "close"
                                color: App.brand.onSurfaceVariant
                            }
                        }
                        BrandToolTip {
                            wanted: parent.hovered
                            pressed: parent.pressed
                            text: App.strings.text("close_tab")
                        }
                    }
                }
            }
        }

        RowLayout {
            id: actions
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: root.full ? 16 : 20
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                objectName: "isolatedClose"
                outlined: false
                text: App.strings.text("close")
                onClicked: root.dialog.close()
            }
        }
    }
}
