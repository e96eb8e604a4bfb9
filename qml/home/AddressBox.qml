import QtQuick
import Oakharbor
import Oakharbor.App

// Shows the current page's address, never edits it: a green padlock for https, an amber network
// sign for anything else.
Rectangle {
    id: box

    property string url
    property bool secure: false

    implicitHeight: 38
    radius: 10
    color: App.brand.chromeField
    border.color: App.brand.chromeBorder
    border.width: 1

    Icon {
        id: mark
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 16
        glyph: box.secure ? "padlock" : "network"
        color: box.secure ? App.brand.secureMark : App.brand.insecureMark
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
        color: App.brand.chromeTextSoft
        font.pixelSize: 13
    }
}
