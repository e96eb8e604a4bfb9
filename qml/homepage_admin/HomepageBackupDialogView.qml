pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.HomepageAdmin

// The backups the agent keeps, one entry each with its date and size; choosing one closes the
// dialog with it. Without any: only the sentence that there is none. Close leaves without one.
Item {
    id: root

    required property HomepageBackupDialog dialog

    implicitWidth: 440
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        x: 0
        y: 24
        width: root.width
        spacing: 8

        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            text: App.strings.text("restore_backup")
            elide: Text.ElideRight
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "noBackup"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 8
            visible: root.dialog.backups.length === 0
            text: App.strings.text("no_backup")
            color: App.brand.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        ListView {
            objectName: "backupList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 420)
            visible: count > 0
            clip: true
            model: root.dialog.backups
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: entry
                required property var modelData
                required property int index
                width: ListView.view.width
                leftPadding: 24
                rightPadding: 24
                onClicked: root.dialog.choose(entry.index)
                contentItem: RowLayout {
                    spacing: 16
                    Icon {
                        glyph: "history"
                        color: App.brand.primary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: entry.modelData.date
                            font.pixelSize: 15
                            font.weight: Font.Medium
                        }
                        Label {
                            Layout.fillWidth: true
                            text: App.strings.format("bytes_count", { count: entry.modelData.bytes })
                            color: App.brand.onSurfaceVariant
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                objectName: "closeBackups"
                outlined: false
                text: App.strings.text("close")
                onClicked: root.dialog.close()
            }
        }
    }
}
