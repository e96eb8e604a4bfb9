import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// The brand's text field: filled with the surface colour, outlined with radius 14, the label
// shown above the text once there is any.
TextField {
    id: control

    property string label
    property string helper

    placeholderText: activeFocus ? "" : label
    topPadding: 22
    bottomPadding: 8
    leftPadding: 14
    rightPadding: 14
    implicitHeight: 56
    color: App.brand.onSurface
    selectionColor: App.brand.primary
    selectedTextColor: App.brand.onPrimary

    background: Rectangle {
        radius: App.brand.fieldRadius
        color: App.brand.surface
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? App.brand.primary : App.brand.outlineVariant

        Text {
            x: control.leftPadding
            y: 6
            visible: control.text.length > 0 || control.activeFocus
            text: control.label
            font.pixelSize: 11
            color: control.activeFocus ? App.brand.primary : App.brand.onSurfaceVariant
        }
    }
}
