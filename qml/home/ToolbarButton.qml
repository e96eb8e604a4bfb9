import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

// A compact icon button of the dark toolbars: light when it can be used, dim grey when not, with
// its tooltip on hover and an optional count badge.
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
            color: control.enabled ? "#E5E7EB" : "#596579"
        }
    }

    background: Rectangle {
        radius: 10
        color: control.down ? Qt.rgba(1, 1, 1, 0.14) : control.hovered && control.enabled ? Qt.rgba(1, 1, 1, 0.08)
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

    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.delay: App.brand.tooltipDelay
    ToolTip.text: tooltip
}
