pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Oakharbor.Home

// The name and position of the tab a wall swipe went to, at the top of the screen for a
// moment. It only shows: every touch goes through to the page.
Item {
    id: root

    required property HomeShell shell
    // What is drawn: the last banner, kept while the box fades out after the shell cleared it.
    property string shownText

    // Laid over the page area (anchors.fill); it never takes a touch.
    enabled: false

    Connections {
        target: root.shell
        function onWallBannerChanged() {
            if (root.shell.wallBanner.length > 0)
                root.shownText = root.shell.wallBanner
        }
    }
    Component.onCompleted: shownText = root.shell.wallBanner

    Rectangle {
        id: box
        objectName: "wallBannerBox"
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        // Centred and as wide as the text, but never nearer than 72 pixels to either edge.
        width: Math.min(label.implicitWidth + 2 * 20, parent.width - 2 * 72)
        height: label.implicitHeight + 2 * 10
        radius: 18
        color: "#D9111827"
        border.width: 1
        border.color: Qt.rgba(0x38 / 255, 0xBD / 255, 0xF8 / 255, 0.4)
        opacity: root.shell.wallBanner.length > 0 ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }

        Label {
            id: label
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            text: root.shownText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: "#F8FAFC"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
    }
}
