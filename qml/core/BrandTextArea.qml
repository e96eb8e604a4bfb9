import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// The brand's field for text that may hold line breaks: the text field's look, one line high at
// first and growing with its lines (Enter starts a new one).
TextArea {
    id: control

    property string label
    property string helper

    // The label is drawn by the box once there is text or focus. Qt 6.5's Material style floats a
    // placeholder above the field as well then, which would show the label twice.
    placeholderText: activeFocus || text.length > 0 ? "" : label
    wrapMode: TextEdit.Wrap
    topPadding: 22
    bottomInset: background ? background.helperHeight : 0
    bottomPadding: 8 + bottomInset
    leftPadding: 14
    rightPadding: 14
    implicitHeight: Math.max(56 + bottomInset, contentHeight + topPadding + bottomPadding)
    color: App.brand.onSurface
    selectionColor: App.brand.primary
    selectedTextColor: App.brand.onPrimary

    background: BrandFieldBackground {
        field: control
        label: control.label
        helper: control.helper
    }
}
