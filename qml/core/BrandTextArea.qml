import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// The brand's field for text that may hold line breaks: the text field's look, one line high at
// first and growing with its lines (Enter starts a new one).
TextArea {
    id: control

    property string label
    property string helper

    // The box draws the label once there is text or focus; before that the Text below shows it as
    // a hint, since Qt 6.5's Material style draws a text area's placeholder across the outline.
    placeholderText: ""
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

    Text {
        x: control.leftPadding
        y: (56 - height) / 2
        visible: control.text.length === 0 && !control.activeFocus
        text: control.label
        font: control.font
        color: control.placeholderTextColor
    }

    background: BrandFieldBackground {
        field: control
        label: control.label
        helper: control.helper
    }
}
