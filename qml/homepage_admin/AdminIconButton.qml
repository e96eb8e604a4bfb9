import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

// A line icon as a button, with its tooltip on hover: the title bar's actions, the rows' edit and
// delete, the move buttons. `tonal` gives it the filled light background of a secondary action.
ToolButton {
    id: control

    property string iconName
    property string tooltip
    property color tint: App.brand.onSurfaceVariant
    property bool tonal: false

    focusPolicy: Qt.TabFocus
    Accessible.name: tooltip

    contentItem: Item {
        implicitWidth: 22
        implicitHeight: 22
        Icon {
            anchors.centerIn: parent
            glyph: control.iconName
            color: control.enabled ? control.tint
                                   : Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.3)
        }
    }
    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: control.tonal ? 12 : 20
        color: control.tonal ? Qt.rgba(App.brand.primary.r, App.brand.primary.g, App.brand.primary.b,
                                       control.down ? 0.24 : control.hovered ? 0.18 : 0.12)
                             : control.down ? Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.12)
                             : control.hovered && control.enabled ? Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.06)
                             : "transparent"
    }

    BrandToolTip {
        wanted: control.hovered
        pressed: control.pressed
        text: control.tooltip
    }
}
