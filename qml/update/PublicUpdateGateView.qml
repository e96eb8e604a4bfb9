pragma ComponentBehavior: Bound
import QtQuick
import Oakharbor.Update

// Shows its child unchanged. Once the first frame is on screen it lets the gate start its
// check, and it attaches the gate to the window, where the check buttons of dialogs find it.
// Without a gate (a view rendered alone) it only shows its child.
Item {
    id: root

    property PublicUpdateGate gate: null
    default property alias content: holder.data

    property bool firstFrameShown: false

    Item {
        id: holder
        anchors.fill: parent
    }

    // The window may come after the view is made (a view placed later): attach whenever either
    // is known.
    readonly property QtObject shownIn: root.Window.window
    function attachGate() {
        if (root.gate && root.shownIn)
            root.gate.attach(root.shownIn)
    }
    onShownInChanged: root.attachGate()
    onGateChanged: root.attachGate()
    Component.onCompleted: root.attachGate()

    Connections {
        target: root.Window.window
        enabled: root.gate !== null && !root.firstFrameShown
        function onFrameSwapped() {
            root.firstFrameShown = true
            root.gate.start()
        }
    }
}
