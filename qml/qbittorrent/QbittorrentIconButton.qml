import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

// A round icon button of the torrent pages, plain, tonal or filled, with its tooltip on hover.
AbstractButton {
    id: control

    enum Style { Plain, Tonal, Filled }

    property string iconName
    property string tooltip
    property int style: QbittorrentIconButton.Plain
    property color tint: App.brand.onSurface

    readonly property color _fill: style === QbittorrentIconButton.Filled ? App.brand.primary
                                   : style === QbittorrentIconButton.Tonal
                                     ? Qt.rgba(App.brand.primary.r, App.brand.primary.g, App.brand.primary.b, 0.18)
                                     : "transparent"

    implicitWidth: 40
    implicitHeight: 40
    Accessible.name: tooltip

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            glyph: control.iconName
            size: 20
            color: !control.enabled ? Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.38)
                   : control.style === QbittorrentIconButton.Filled ? App.brand.onPrimary : control.tint
        }
    }

    background: Rectangle {
        radius: width / 2
        color: control._fill
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: App.brand.onSurface
            opacity: control.down ? 0.14 : control.hovered && control.enabled ? 0.07 : 0
        }
    }

    BrandToolTip {
        wanted: control.hovered
        pressed: control.pressed
        text: control.tooltip
    }
}
