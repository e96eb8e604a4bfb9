import QtQuick
import Oakharbor

// Shows the current page's address, never edits it: a green padlock for https, an amber network
// sign for anything else.
Rectangle {
    id: box

    property string url
    property bool secure: false

    implicitHeight: 38
    radius: 10
    color: "#080D19"
    border.color: "#263247"
    border.width: 1

    Icon {
        id: mark
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 16
        glyph: box.secure ? "padlock" : "network"
        color: box.secure ? "#22C55E" : "#FBBF24"
    }
    Text {
        objectName: "addressText"
        anchors.left: mark.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: box.url
        elide: Text.ElideRight
        maximumLineCount: 1
        color: "#CBD5E1"
        font.pixelSize: 13
    }
}
