import QtQuick

// A 2-pixel bar that runs along the top of a page while it loads.
Item {
    id: bar

    implicitHeight: 2
    clip: true

    Rectangle {
        id: runner
        width: bar.width * 0.3
        height: parent.height
        color: "#38BDF8"

        NumberAnimation on x {
            running: bar.visible
            loops: Animation.Infinite
            from: -bar.width * 0.3
            to: bar.width
            duration: 1100
            easing.type: Easing.InOutQuad
        }
    }
}
