import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

// The brand's filled button: primary colour, radius 14, a small spinner instead of the text's
// leading space while `busy`. Drawn without the style's elevation shader, so it looks the same
// on every renderer.
Button {
    id: control

    property bool busy: false
    // A line icon (qml/icons) before the text; none by default.
    property string iconName
    property color fill: App.brand.primary

    implicitHeight: 44
    leftPadding: 20
    rightPadding: 20
    font.capitalization: Font.MixedCase
    font.weight: Font.DemiBold

    // Centred when the button is wider than its content (a dialog's accept button, a full-width
    // button at the bottom).
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                visible: control.busy
                running: visible
                Material.accent: App.brand.onPrimary
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconName !== "" && !control.busy
                glyph: control.iconName
                size: 18
                color: control.enabled ? App.brand.onPrimary : Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.38)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                elide: Text.ElideRight
                color: control.enabled ? App.brand.onPrimary : Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g,
                                                                       App.brand.onSurface.b, 0.38)
            }
        }
    }

    background: Rectangle {
        implicitWidth: 96
        radius: App.brand.buttonRadius
        color: control.enabled ? (control.down ? Qt.darker(control.fill, 1.12)
                                               : control.hovered ? Qt.lighter(control.fill, 1.06) : control.fill)
                               : Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.12)
    }
}
