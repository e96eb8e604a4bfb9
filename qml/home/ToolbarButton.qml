import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

// A compact icon button of the toolbars, in the chrome's icon colour when it can be used and dim
// when not, with its tooltip on hover and an optional count badge.
AbstractButton {
    id: control

    property string iconName
    property string tooltip
    property int badge: 0

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.NoFocus
    Accessible.name: tooltip

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            glyph: control.iconName
            color: control.enabled ? App.brand.chromeIcon : App.brand.chromeIconDisabled
        }
    }

    background: Rectangle {
        radius: 10
        color: control.down ? App.brand.chromePressed : control.hovered && control.enabled ? App.brand.chromeHover
                                                                                           : "transparent"
    }

    Rectangle {
        visible: control.badge > 0
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 3
        anchors.rightMargin: 2
        height: 16
        width: Math.max(16, badgeText.implicitWidth + 8)
        radius: 8
        color: "#38BDF8"
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: control.badge
            color: "#0B1220"
            font.pixelSize: 10
            font.weight: Font.Bold
        }
    }

    BrandToolTip {
        wanted: control.hovered
        pressed: control.pressed
        text: control.tooltip
    }
}
