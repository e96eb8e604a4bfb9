pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.HomepageAdmin

// Names a new group: one field of at most 80 characters, Cancel and Create.
Item {
    id: root

    required property HomepageGroupDialog dialog

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: root.width - 48
        spacing: 16

        Label {
            Layout.fillWidth: true
            text: App.strings.text("create_group")
            elide: Text.ElideRight
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        BrandTextField {
            objectName: "groupNameField"
            Layout.fillWidth: true
            label: App.strings.text("group_name")
            text: root.dialog.name
            maximumLength: root.dialog.maximumLength
            onTextEdited: root.dialog.name = text
            onAccepted: root.dialog.create()
            Component.onCompleted: forceActiveFocus()
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                outlined: false
                text: App.strings.text("cancel")
                onClicked: root.dialog.close()
            }
            FilledButton {
                objectName: "createGroup"
                text: App.strings.text("create")
                onClicked: root.dialog.create()
            }
        }
    }
}
