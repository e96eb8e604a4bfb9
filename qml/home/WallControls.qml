import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App
import Oakharbor.Home

// The wall's own controls at the top right corner: the tab overview and the way out. A wall is
// mostly driven by touch, but a mouse or a keyboard must reach the overview too, so it has a
// button and a shortcut beside the two-finger pull. Both buttons are discs of the chrome's colour
// with its icon colour, which stand out over light and dark pages alike, and turn fully opaque
// under the pointer.
Row {
    id: root

    required property HomeShell shell

    spacing: 8

    Shortcut {
        sequence: "Ctrl+Shift+A"
        enabled: root.visible && !root.shell.wallOverviewVisible
        onActivated: root.shell._showWallOverview()
    }

    component WallButton: AbstractButton {
        id: control

        property string iconName
        property string tooltip

        width: 44
        height: 44
        opacity: hovered || pressed ? 1 : 0.8
        focusPolicy: Qt.NoFocus
        Accessible.name: tooltip
        background: Rectangle {
            radius: width / 2
            color: App.brand.chrome
            border.color: App.brand.chromeBorder
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                glyph: control.iconName
                color: App.brand.chromeIcon
            }
        }
        BrandToolTip {
            wanted: control.hovered
            pressed: control.pressed
            text: control.tooltip
        }
    }

    WallButton {
        objectName: "wallOverviewButton"
        iconName: "dashboard"
        tooltip: App.strings.text("choose_tab") + " (Ctrl+Shift+A)"
        onClicked: root.shell._showWallOverview()
    }
    WallButton {
        objectName: "exitWallButton"
        iconName: "exit-fullscreen"
        tooltip: App.strings.text("exit_wall_mode")
        onClicked: root.shell.leaveWallMode()
    }
}
