import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// The brand's text field: filled with the surface colour, outlined with radius 14, the label
// shown above the text once there is any, the helper (if any) in a line under the box.
TextField {
    id: control

    property string label
    property string helper

    // The label is drawn by the box once there is text or focus. Qt 6.5's Material style floats a
    // placeholder above the field as well then, which would show the label twice.
    placeholderText: activeFocus || text.length > 0 ? "" : label
    topPadding: 22
    bottomInset: background ? background.helperHeight : 0
    bottomPadding: 8 + bottomInset
    leftPadding: 14
    rightPadding: 14
    implicitHeight: 56 + bottomInset
    color: App.brand.onSurface
    selectionColor: App.brand.primary
    selectedTextColor: App.brand.onPrimary

    background: BrandFieldBackground {
        field: control
        label: control.label
        helper: control.helper
    }
}
