import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

// The brand's outlined button (or a text button with `outlined: false`): radius 14.
Button {
    id: control

    property bool busy: false
    // A line icon (qml/icons) before the text; none by default.
    property string iconName
    property bool outlined: true

    implicitHeight: 44
    leftPadding: 16
    rightPadding: 16
    flat: true
    font.capitalization: Font.MixedCase
    font.weight: Font.DemiBold

    contentItem: Row {
        spacing: 8
        BusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            visible: control.busy
            running: visible
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.iconName !== "" && !control.busy
            glyph: control.iconName
            size: 18
            color: control.enabled ? App.brand.primary : Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.38)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            elide: Text.ElideRight
            color: control.enabled ? App.brand.primary
                                   : Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.38)
        }
    }

    background: Rectangle {
        implicitWidth: 64
        radius: App.brand.buttonRadius
        color: control.down ? Qt.rgba(App.brand.primary.r, App.brand.primary.g, App.brand.primary.b, 0.16)
                            : control.hovered ? Qt.rgba(App.brand.primary.r, App.brand.primary.g, App.brand.primary.b, 0.08)
                                              : "transparent"
        border.width: control.outlined ? 1 : 0
        border.color: App.brand.outlineVariant
    }
}
