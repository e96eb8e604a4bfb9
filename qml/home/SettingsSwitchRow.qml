import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App

// A setting that is on or off: a title, a line of help and a switch; the whole row answers a
// press. It only shows `checked` and asks for the other value: its owner decides (a switch may
// ask the user first), so a press never moves it by itself.
AbstractButton {
    id: root

    property string title
    property string subtitle

    signal toggleRequested(bool wanted)

    implicitHeight: Math.max(56, row.implicitHeight + 16)
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checked: checked

    onClicked: toggleRequested(!checked)
    Keys.onSpacePressed: toggleRequested(!checked)

    background: Rectangle {
        radius: 12
        color: root.down ? Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.10)
             : root.hovered && root.enabled ? Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.05)
             : "transparent"
    }

    contentItem: RowLayout {
        id: row
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: root.title
                wrapMode: Text.Wrap
                font.pixelSize: 15
                opacity: root.enabled ? 1 : 0.5
            }
            Label {
                Layout.fillWidth: true
                visible: root.subtitle !== ""
                text: root.subtitle
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: App.brand.onSurfaceVariant
            }
        }

        // Drawn by hand: the style's switch handle casts its shadow with a shader effect.
        Rectangle {
            objectName: "switchTrack"
            Layout.rightMargin: 4
            implicitWidth: 44
            implicitHeight: 24
            radius: height / 2
            opacity: root.enabled ? 1 : 0.5
            color: root.checked ? App.brand.primary : "transparent"
            border.width: root.checked ? 0 : 2
            border.color: App.brand.onSurfaceVariant

            Rectangle {
                width: root.checked ? 18 : 12
                height: width
                radius: width / 2
                anchors.verticalCenter: parent.verticalCenter
                x: root.checked ? parent.width - width - 3 : 6
                color: root.checked ? App.brand.onPrimary : App.brand.onSurfaceVariant
                Behavior on x {
                    NumberAnimation { duration: 120 }
                }
            }
        }
    }
}
