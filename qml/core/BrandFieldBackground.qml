import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// The box behind the brand's text fields: filled with the surface colour, outlined with radius 14,
// the field's label above its text once there is any, and its helper line under the box (in the
// field's bottom inset).
Rectangle {
    id: box

    required property Item field
    required property string label
    required property string helper
    // The room the helper takes under the box, for the field's bottom inset.
    readonly property real helperHeight: box.helper.length > 0 ? helperText.implicitHeight + 8 : 0

    radius: App.brand.fieldRadius
    color: App.brand.surface
    border.width: box.field.activeFocus ? 2 : 1
    border.color: box.field.activeFocus ? App.brand.primary : App.brand.outlineVariant

    Text {
        x: box.field.leftPadding
        y: 6
        visible: box.field.text.length > 0 || box.field.activeFocus
        text: box.label
        font.pixelSize: 11
        color: box.field.activeFocus ? App.brand.primary : App.brand.onSurfaceVariant
    }
    Text {
        id: helperText
        objectName: "fieldHelper"
        x: box.field.leftPadding
        y: box.height + 4
        width: box.width - 2 * box.field.leftPadding
        visible: box.helper.length > 0
        text: box.helper
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: App.brand.onSurfaceVariant
    }
}
