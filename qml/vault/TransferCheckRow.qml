import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor.App

// A check box with a title and, under it, a muted explanation.
RowLayout {
    id: row

    property alias checked: box.checked
    property string title
    property string subtitle

    signal toggled(bool checked)

    spacing: 4
    opacity: enabled ? 1 : 0.5

    CheckBox {
        id: box
        Layout.alignment: Qt.AlignTop
        onToggled: row.toggled(checked)
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        spacing: 2
        Label {
            Layout.fillWidth: true
            text: row.title
            wrapMode: Text.Wrap
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: row.subtitle
            wrapMode: Text.Wrap
            color: App.brand.onSurfaceVariant
            font.pixelSize: 13
        }
    }
}
