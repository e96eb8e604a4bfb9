pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App
import Oakharbor.Core

// Short messages at the bottom of the screen, one after another, four seconds each.
Item {
    id: root

    required property MessageChannel channel
    // A plain array: Qt 6.4 list properties have no splice().
    property var pending: []
    property string current

    width: Math.min(parent ? parent.width - 32 : 560, 560)
    height: bubble.height
    visible: root.current.length > 0

    function showNext() {
        if (current.length > 0 || pending.length === 0)
            return
        current = pending[0]
        pending.splice(0, 1)
        timer.restart()
    }

    Connections {
        target: root.channel
        function onMessagePosted(text) {
            root.pending.push(text)
            root.showNext()
        }
    }

    Timer {
        id: timer
        interval: 4000
        onTriggered: {
            root.current = ""
            root.showNext()
        }
    }

    Rectangle {
        id: bubble
        width: parent.width
        height: label.implicitHeight + 28
        radius: 8
        color: App.brand.dark ? "#E6F2F5" : "#132338"

        Label {
            id: label
            anchors.fill: parent
            anchors.margins: 14
            text: root.current
            wrapMode: Text.Wrap
            color: App.brand.dark ? "#132338" : "#E6F2F5"
        }
    }
}
