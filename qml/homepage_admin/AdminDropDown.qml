import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// A drop-down in the brand's field shape, its label above the choice. The list draws its own
// background: the style's elevated one needs shader effects the software renderer lacks.
ComboBox {
    id: control

    property string label

    implicitHeight: 56
    // The style insets its box; the brand's fields fill their height, and the choice lines up
    // with the text of the fields (its own text box adds 12 pixels).
    topInset: 0
    bottomInset: 0
    leftPadding: 2
    topPadding: 20
    font.pixelSize: 15

    background: Rectangle {
        radius: App.brand.fieldRadius
        color: App.brand.surface
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? App.brand.primary : App.brand.outlineVariant

        Text {
            x: 14
            y: 6
            text: control.label
            font.pixelSize: 11
            color: control.activeFocus ? App.brand.primary : App.brand.onSurfaceVariant
        }
    }
    popup.background: Rectangle {
        radius: 10
        color: App.brand.surface
        border.color: App.brand.cardOutline
    }
}
