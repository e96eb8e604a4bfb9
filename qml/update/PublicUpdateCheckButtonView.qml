pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Shapes
import Oakharbor
import Oakharbor.App
import Oakharbor.Update

// The check-for-updates button: the update icon, or a progress circle (24 × 24, stroke 2) while
// its check runs, when the button is disabled. Dropped in as it is, it runs the check of the
// update gate at the root of its window; a test or gallery may give it a controller of its own.
// The tooltip lives on this wrapper: a disabled button sees no hover, and "Checking for updates…"
// must still show.
Item {
    id: root

    property PublicUpdateCheckButton controller: PublicUpdateCheckButton {
        context: root.Window.window
    }
    // The icon's colour: the dialog's text colour by default.
    property color tint: App.brand.onSurface

    readonly property bool checking: controller !== null && controller.checking
    readonly property string label: App.strings.text(checking ? "update_checking" : "update_check")

    implicitWidth: 40
    implicitHeight: 40

    HoverHandler {
        id: hover
    }

    // Its own tooltip rather than the shared one, which keeps the text it was shown with.
    BrandToolTip {
        parent: root
        wanted: hover.hovered
        pressed: button.pressed
        text: root.label
    }

    AbstractButton {
        id: button
        anchors.fill: parent
        enabled: !root.checking
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: root.label

        onClicked: {
            if (root.controller)
                root.controller.press()
        }

        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                visible: !root.checking
                glyph: "update"
                size: 24
                color: root.tint
            }

            // A three-quarter ring turning while the check runs (only while it is on screen).
            Shape {
                id: spinner
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: root.checking
                Accessible.role: Accessible.ProgressBar
                Accessible.name: root.label
                ShapePath {
                    strokeColor: App.brand.primary
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    startX: 12
                    startY: 2
                    PathArc {
                        x: 2
                        y: 12
                        radiusX: 10
                        radiusY: 10
                        useLargeArc: true
                    }
                }
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: spinner.visible && root.visible && Qt.application.state === Qt.ApplicationActive
                }
            }
        }

        background: Rectangle {
            radius: width / 2
            color: button.down ? Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.16)
                 : button.hovered && button.enabled ? Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.08)
                 : "transparent"
        }
    }
}
